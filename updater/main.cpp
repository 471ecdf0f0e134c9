// Upd_Kdw, the settings updater: switches the access-control product over to the link with the
// attendance suite, says "Done" and ends.

#include "common/program_options.h"
#include "platform/dialogs.h"
#include "platform/program_folder.h"
#include "updater/update_form.h"

#include <QApplication>
#include <string>

namespace {

const vp::ProgramDescription kProgram{
    "Upd_Kdw", "Upd_Kdw",
    "Writes the link settings into KdotWin.ini in the program folder (VELMARP_HOME, or this\n"
    "program's folder) and into Settings.ini in VELMARP_DRIVE/opt/orrin/, shows \"Done\" and ends.\n"
    "Every file is checked before any is written, and a file written before a later failure is\n"
    "put back: all or nothing. A file that cannot be read or written is reported; without a\n"
    "display (QT_QPA_PLATFORM=offscreen) on standard error, with exit code 1. Any argument is a\n"
    "usage error (exit code 2)."};

} // namespace

int main(int argc, char* argv[]) {
    if (const auto code = vp::AnswerProgramOptions(argc, argv, kProgram)) return *code;
    vp::ChooseWindowPlatform();
    QApplication app(argc, argv);
    // The window toolkit has taken its own options out; the updater takes none.
    if (argc > 1)
        return vp::UsageError(kProgram.name, "unexpected argument '" + std::string(argv[1]) + "'",
                              kProgram.usage);
    vp::TForm1 form(vp::ResolveUpdaterTargets(vp::ProgramFolder(), vp::UpdaterDrive()));
    form.show();
    const int code = QApplication::exec();
    return form.Failed() ? 1 : code;
}
