// KW2VMP, the link importer: card holders, departments and clock files from the access-control
// product into the attendance database.

#include "common/clock.h"
#include "common/launch_guard.h"
#include "common/program_options.h"
#include "importer/access_tables.h"
#include "importer/importer_log.h"
#include "importer/link_form.h"
#include "importer/link_importer.h"
#include "platform/dialogs.h"
#include "platform/program_folder.h"

#include <QApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char* argv[]) {
    const vp::ProgramDescription description{
        "KW2VMP",
        "KW2VMP 603817\n       KW2VMP <any> <any> 4738",
        "The link importer: merges the access-control card holders, departments and positions into the\n"
        "attendance database and imports the clock files (*.vmm) of the program folder. Settings:\n"
        "KW2tms.ini and VelmarP.ini in the program folder (VELMARP_HOME); log: KW2Tms.log in the\n"
        "current directory.",
        {},
        vp::kImporterVersion};
    if (const std::optional<int> answered = vp::AnswerProgramOptions(argc, argv, description))
        return *answered;

    // Logs, text and dump files hold names and payroll data: never readable by every user.
    vp::KeepNewFilesPrivate();
    vp::ChooseWindowPlatform();
    QApplication app(argc, argv);
    vp::SystemClock clock;
    vp::ImporterFileLog log(QDir::currentPath() + QStringLiteral("/KW2Tms.log"), clock);
    vp::KestroWinLink link(vp::ProgramFolder(), vp::WithSlash(QDir::currentPath()), clock, log);
    if (!link.FormCreate(QApplication::arguments().mid(1))) {
        vp::ShowMsgDlg(QLatin1String(vp::kNotExecutableText), vp::DialogType::Error);
        return 1;
    }
    // Without its table reader the importer would merge nothing and still look successful.
    if (const QString problem = vp::TableReaderProblem(vp::DefaultTableReaderProgram()); !problem.isEmpty()) {
        log.WriteLog(QStringLiteral("<FCr>") + problem);
        std::fprintf(stderr, "KW2VMP: %s\n", qPrintable(problem));
        return 1;
    }
    if (link.Options().Manual && vp::IsHeadless()) {
        // A manual import waits for its button, which nobody can press without a display.
        const QString text =
            QStringLiteral("Manual=1 needs a display for the import button; nothing was imported.");
        link.Log().WriteLog(text);
        std::fprintf(stderr, "KW2VMP: %s\n", qPrintable(text));
        return 2;
    }
    vp::TKestroWINLinkForm form(link);
    form.setAttribute(Qt::WA_QuitOnClose);
    form.Start();
    const int code = QApplication::exec();
    return code != 0 ? code : log.Failed() || link.Failed() ? 1 : 0;
}
