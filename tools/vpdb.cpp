// vpdb: administration of the attendance database and its credentials.
//   vpdb init ALIAS          creates every table and index of ALIAS (idempotent)
//   vpdb tab FILE USER       writes a credential file; the password is read from standard input
// Aliases resolve through aliases.ini in the program folder (VELMARP_HOME or this program's folder).

#include "common/program_options.h"
#include "platform/database.h"
#include "platform/program_folder.h"
#include "platform/tab_credentials.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char kUsage[] = "vpdb init ALIAS\n"
                          "       vpdb tab FILE USER   (password on standard input)";

int Usage(const QString& problem) {
    return vp::UsageError("vpdb", problem.toStdString(), kUsage);
}

void Fail(const QString& text) {
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

int Init(const QString& alias) {
    const QString folder = vp::ProgramFolder();
    QString error;
    if (!vp::OpenDatabase(QStringLiteral("vpdb"), folder, alias, vp::OpenMode::CreateMissing, std::nullopt,
                          &error)) {
        Fail(QStringLiteral("vpdb: cannot open %1: %2").arg(alias, error));
        return 1;
    }
    QStringList duplicates;
    const bool ok =
        vp::CreateSchema(QSqlDatabase::database(QStringLiteral("vpdb"), false), &error, &duplicates);
    vp::CloseDatabase(QStringLiteral("vpdb"));
    if (!ok) {
        Fail(QStringLiteral("vpdb: schema of %1 failed: %2").arg(alias, error));
        return 1;
    }
    std::printf("schema of %s ready\n", alias.toLocal8Bit().constData());
    if (!duplicates.isEmpty()) {
        // The schema stands; only the keys that keep one row per staff-day or staff number wait
        // until someone has chosen which rows to keep.
        Fail(QStringLiteral("vpdb: %1 keys have more than one row, so their tables have no unique key yet; "
                            "remove the extra rows (or reprocess those days) and run init again:")
                 .arg(duplicates.size()));
        for (const QString& key : duplicates)
            Fail(QStringLiteral("  ") + key);
    }
    return 0;
}

QString ReadPassword() {
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::fputs("Password: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    return password;
}

int Tab(const QString& file, const QString& user) {
    QString error;
    const QString password = ReadPassword();
    // An empty standard input (a forgotten pipe) must not become a credential file.
    if (password.isEmpty()) {
        Fail(QStringLiteral("vpdb: no password on standard input; %1 not written").arg(file));
        return 1;
    }
    if (!vp::WriteTabCredentials(file, user, password, &error)) {
        Fail(QStringLiteral("vpdb: %1: %2").arg(file, error));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto code = vp::AnswerProgramOptions(
            argc, argv,
            {.name = "vpdb",
             .usage = kUsage,
             .details = "Creates every table and index of a database alias (aliases.ini in VELMARP_HOME, or\n"
                        "this program's folder; idempotent), or writes a credential file."}))
        return *code;
    vp::KeepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == u"init") return Init(args[1]);
    if (args.size() == 3 && args[0] == u"tab") return Tab(args[1], args[2]);
    if (args.isEmpty()) return Usage(QStringLiteral("init or tab?"));
    if (args[0] == u"init")
        return Usage(args.size() == 1 ? QStringLiteral("init needs the database alias (e.g. VelmarPlus)")
                                      : QStringLiteral("init takes one alias"));
    if (args[0] == u"tab") return Usage(QStringLiteral("tab needs the file and the user name"));
    return Usage(QStringLiteral("unknown command '%1'").arg(args[0]));
}
