#pragma once
// Message dialogs of the window programs. When the programs run without a display
// (QT_QPA_PLATFORM=offscreen) a dialog that would wait for a person is written to standard error
// and answered at once: error and information dialogs with OK, confirmations with Yes.

#include <QString>

namespace vp {

enum class DialogType { Error, Warning, Information, Confirmation };
enum class DialogResult { Ok, Yes, No };

// True when no person can answer a dialog (offscreen or minimal platform, or no GUI at all).
bool IsHeadless();

// Chooses Qt's window platform for a program that works without a person watching; called before
// the application object is made. When QT_QPA_PLATFORM is not set: without DISPLAY and
// WAYLAND_DISPLAY (a server reached by ssh, a service) the program runs offscreen; with a display
// named it uses that display, and runs offscreen when the display cannot be reached. Qt's warnings
// that tell an operator nothing (offscreen window hints, a missing XDG_RUNTIME_DIR) are dropped.
void ChooseWindowPlatform();

// Shows text and returns the answer; Confirmation offers Yes and No, the others OK.
DialogResult ShowMsgDlg(const QString& text, DialogType type);

} // namespace vp
