// sitegen_access: the access-control side of a demonstration site for the link importer.
//   sitegen_access tables <folder> --staff N [--first K]
//       Cards.db, User1.db and user2.db with N card holders (staff numbers from K), a KWOP1.UPD
//       flag asking for a merge, and a photo folder with one photo per tenth holder.
//   sitegen_access clocks <file> --records N --staff N [--format standard|raw|staff] [--from YYYYMMDD]
//       A clock file of N records of N staff's cards, in and out on consecutive days.
// Card holder i has staff number "S" + i (five digits), card number 100000 + i.

#include "common/program_options.h"
#include "common/text_values.h"
#include "tools/paradox_writer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// Holder i takes kNames[i % 6], kDepartments[i % 5] and kPositions[i % 4], so holder 7 is "Ben
// O'Hara 7", Store, Driver.
const char* const kDepartments[] = {"Sales", "Plant", "Store", "Office", "Transport"};
const char* const kPositions[] = {"Operator", "Clerk", "Supervisor", "Driver"};
const char* const kNames[] = {"Ana Lima", "Ben O'Hara", "Chen Wei", "Dara Quinn", "Eli Novak", "Fay Ruiz"};

// Width 5 is a minimum: Staff(42) gives "S00042", while Staff(123456) gives "S123456" with no
// truncation.
QString Staff(int i) {
    return QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
}
// Card(42) gives "100042"; the card number is the only link between a clock record and its holder.
QString Card(int i) {
    return QString::number(100000 + i);
}

// folder must end with "/" because every path is built by plain concatenation; main adds the
// slash.
int Tables(const QString& folder, int staff, int first) {
    QDir().mkpath(folder + QStringLiteral("photo"));
    std::vector<vp::AccessCardHolder> holders;
    for (int i = first; i < first + staff; ++i) {
        QString photo;
        // Only every tenth holder gets a photo: with first 1 and staff 40, holders 10, 20, 30 and
        // 40. The file holds the five bytes "photo", and a failed write still leaves the name in
        // the holder.
        if (i % 10 == 0) {
            photo = QStringLiteral("P%1.jpg").arg(i);
            QFile f(folder + QStringLiteral("photo/") + photo);
            if (f.open(QIODevice::WriteOnly)) f.write("photo");
        }
        holders.push_back({Staff(i), Card(i), QString::fromLatin1(kNames[i % 6]) + u' ' + QString::number(i),
                           QString::fromLatin1(kDepartments[i % 5]), QString::fromLatin1(kPositions[i % 4]),
                           photo});
    }
    // Nothing past this point runs when the tables fail, so no KWOP1.UPD flag is left asking for a
    // merge of missing tables.
    if (!vp::WriteAccessTables(folder, holders)) {
        std::fputs("sitegen_access: the tables could not be written\n", stderr);
        return 1;
    }
    QFile flag(folder + QStringLiteral("KWOP1.UPD"));
    // Opening for writing creates the flag empty; its existence is the request. A failure here
    // returns 1 without a message.
    if (!flag.open(QIODevice::WriteOnly)) return 1;
    std::printf("%d card holders in %s\n", staff, qPrintable(folder));
    return 0;
}

// The job code of work, as the demo site's system schedule and shifts (sitegen) expect it: the
// agent pairs only clockings of that code into worked time.
const QString kWorkJob = QStringLiteral("000");

// ctrl is the controller, staff % 4 + 1 as two digits (staff 5 gives "02"). Standard for staff 5,
// 1 Jan 2024, 08:12, in: "02" "010124" "0812" "100005" "000" "<". Raw drops the year and job and
// puts "0" in front and "0" or "9" at the end. Staff prefixes the staff number padded to 12. Any
// other format string yields standard.
QByteArray Record(const QString& format, int staff, const QDate& date, const QString& time, bool in) {
    const QString ddmmyy = date.toString(QStringLiteral("ddMMyy"));
    const QString ctrl = QStringLiteral("%1").arg(staff % 4 + 1, 2, 10, QLatin1Char('0'));
    if (format == u"raw")
        return ("0" + ctrl + date.toString(QStringLiteral("ddMM")) + time + Card(staff) + (in ? "0" : "9"))
            .toLatin1();
    const QString standard = ctrl + ddmmyy + time + Card(staff) + kWorkJob + (in ? u'<' : u'>');
    if (format == u"staff")
        return (Staff(staff).leftJustified(12) + ctrl + ddmmyy + time + Card(staff) + kWorkJob +
                (in ? u'<' : u'>'))
            .toLatin1();
    return standard.toLatin1();
}

// Cards are those of holders 1 to staff, whatever --first the tables used.
int Clocks(const QString& path, int records, int staff, const QString& format, const QDate& from) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "sitegen_access: cannot write %s\n", qPrintable(path));
        return 1;
    }
    QByteArray buffer;
    for (int n = 0; n < records; ++n) {
        // Records go round the staff in turn: with staff 40, records 0 to 39 form round 0 (in), 40
        // to 79 round 1 (out) of the same day.
        const int s = n % staff + 1;
        const int round = n / staff;
        const bool in = round % 2 == 0;
        // Two rounds make one day, and the day offset wraps after 365 days back to from.
        const QDate date = from.addDays(round / 2 % 365);
        // Offset (n * 7 + round) % 50 stays in 0 to 49 minutes. For staff 40 and n 45: s 6, round
        // 1 (out), minutes 1020 + 316 % 50 = 1036, time "1716".
        const int minutes = (in ? 8 * 60 : 17 * 60) + (n * 7 + round) % 50;
        const QString time = QStringLiteral("%1%2")
                                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        // Each record ends with CR LF.
        buffer += Record(format, s, date, time, in) + "\r\n";
        // Writing out past 1 MiB keeps memory bounded for large record counts; records 0 gives an
        // empty file.
        if (buffer.size() > (1 << 20)) {
            file.write(buffer);
            buffer.clear();
        }
    }
    file.write(buffer);
    std::printf("%d %s records in %s\n", records, qPrintable(format), qPrintable(path));
    return 0;
}

} // namespace

constexpr char kUsage[] = "sitegen_access tables FOLDER [--staff N] [--first K]\n"
                          "       sitegen_access clocks FILE [--staff N] [--first K] [--records N]\n"
                          "              [--format standard|raw|staff] [--from YYYYMMDD]";

int Usage(const QString& problem) {
    return vp::UsageError("sitegen_access", problem.toStdString(), kUsage);
}

int main(int argc, char* argv[]) {
    // When the shared option handling answers the call itself, main returns its code before any
    // parsing here.
    if (const auto code = vp::AnswerProgramOptions(
            argc, argv,
            {.name = "sitegen_access",
             .usage = kUsage,
             .details = "Writes the access-control tables (Cards.db, User1.db, user2.db) of a demonstration\n"
                        "site with a KWOP1.UPD flag into FOLDER, or a clock file of the link importer.",
             .ownOptions = {"--staff", "--first", "--records", "--format", "--from"}}))
        return *code;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("tables or clocks"));
    parser.addPositionalArgument(QStringLiteral("target"), QStringLiteral("folder or clock file"));
    parser.addOption(
        {QStringLiteral("staff"), QStringLiteral("card holders"), QStringLiteral("N"), QStringLiteral("40")});
    parser.addOption({QStringLiteral("first"), QStringLiteral("first staff number"), QStringLiteral("K"),
                      QStringLiteral("1")});
    parser.addOption({QStringLiteral("records"), QStringLiteral("clock records"), QStringLiteral("N"),
                      QStringLiteral("1000")});
    parser.addOption({QStringLiteral("format"), QStringLiteral("standard, raw or staff"), QStringLiteral("F"),
                      QStringLiteral("standard")});
    parser.addOption({QStringLiteral("from"), QStringLiteral("first date"), QStringLiteral("YYYYMMDD"),
                      QStringLiteral("20240101")});
    // Defaults: 40 staff from number 1, 1000 records, standard format, from 20240101.
    if (!parser.parse(QCoreApplication::arguments())) return Usage(parser.errorText());
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        return Usage(QStringLiteral("a command (tables or clocks) and its target are needed"));
    // A non-numeric, zero or negative --staff reads as 1, which also keeps the n % staff in Clocks
    // from dividing by zero.
    const int staff = std::max(1, parser.value(QStringLiteral("staff")).toInt());
    if (args[0] == u"tables") {
        QString folder = args[1];
        if (!folder.endsWith(u'/')) folder += u'/';
        QDir().mkpath(folder);
        return Tables(folder, staff, std::max(1, parser.value(QStringLiteral("first")).toInt()));
    }
    if (args[0] == u"clocks") {
        // --from must read as a valid YYYYMMDD date, or the command stops with the usage text.
        const QDate from = vp::ParseYmd(parser.value(QStringLiteral("from")));
        if (!from.isValid())
            return Usage(QStringLiteral("--from '%1' is not a date YYYYMMDD")
                             .arg(parser.value(QStringLiteral("from"))));
        // A negative or non-numeric --records becomes 0.
        return Clocks(args[1], std::max(0, parser.value(QStringLiteral("records")).toInt()), staff,
                      parser.value(QStringLiteral("format")), from);
    }
    return Usage(QStringLiteral("unknown command '%1'").arg(args[0]));
}
