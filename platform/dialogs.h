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

// Shows text and returns the answer; Confirmation offers Yes and No, the others OK.
DialogResult ShowMsgDlg(const QString& text, DialogType type);

} // namespace vp
