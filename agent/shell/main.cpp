// VP_ATA, the resident attendance agent.

#include "agent/shell/main_window.h"
#include "common/program_options.h"
#include "platform/dialogs.h"
#include "platform/program_folder.h"
#include "platform/service_notify.h"
#include "platform/termination_signals.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const auto code = vp::AnswerProgramOptions(
            argc, argv,
            {.name = "VP_ATA",
             .usage = "VP_ATA /S",
             .details =
                 "The resident attendance agent; /S runs it in server mode, the suite's launcher starts\n"
                 "it with its launch code. Its files are in VELMARP_HOME (or this program's folder);\n"
                 "QT_QPA_PLATFORM=offscreen runs it without a display.",
             .version = vp::kAgentVersion}))
        return *code;
    vp::KeepNewFilesPrivate();
    vp::ChooseWindowPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmar Plus Attendance  Agent"));
    vp::SystemClock clock;
    vp::TVP_AttendAgentForm form(vp::ProgramFolder(), clock);

    // Installed before start-up, so that a termination asked for while the agent starts is kept
    // and carried out as soon as the message loop runs, with the usual end of the agent.
    vp::TerminationSignals signals;
    QObject::connect(&signals, &vp::TerminationSignals::TerminationRequested, &form,
                     &vp::TVP_AttendAgentForm::CloseWithoutAsking);

    const vp::AttendAgent::StartupResult result = form.Agent().FormCreate(QApplication::arguments().mid(1));
    if (result != vp::AttendAgent::StartupResult::Running) return vp::AttendAgent::ExitCode(result);

    form.showMinimized();
    vp::AnnounceServiceReady(&form);
    return QApplication::exec();
}
