/*
 * Picks Qt's window platform before the application object exists, and shows message dialogs or
 * writes them to standard error when nobody can answer. ChooseWindowPlatform installs a filter
 * that passes every Qt message except two known warnings on to the handler it replaced. It sets
 * QT_QPA_PLATFORM only when neither that variable nor WAYLAND_DISPLAY is named. ShowMsgDlg asks
 * IsHeadless first, so whether a dialog appears or is answered at once follows from the platform
 * chosen earlier.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace vp {

namespace {

// The handler that qInstallMessageHandler returned when DropNoise replaced it; DropNoise hands it
// every message it keeps.
QtMessageHandler g_qtMessages = nullptr;

// Filters on the message text alone, whatever the message type: a matching message is dropped and
// any other goes on unchanged.
void DropNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(u"propagateSizeHints") || message.contains(u"XDG_RUNTIME_DIR")) return;
    g_qtMessages(type, context, message);
}

// A variable set to an empty string counts as not named, so an empty DISPLAY behaves as no
// display.
bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

} // namespace

void ChooseWindowPlatform() {
    g_qtMessages = qInstallMessageHandler(DropNoise);
    if (Named("QT_QPA_PLATFORM")) return;
    if (Named("WAYLAND_DISPLAY")) return; // Qt's own choice for a desktop session
    // Qt tries the platforms of the list in turn.
    setenv("QT_QPA_PLATFORM", Named("DISPLAY") ? "xcb;offscreen" : "offscreen", 1);
}

bool IsHeadless() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen" || platform == u"minimal";
}

DialogResult ShowMsgDlg(const QString& text, DialogType type) {
    if (IsHeadless()) {
        const QByteArray line = text.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        // Nobody can answer, so a confirmation counts as Yes and every other type as OK.
        return type == DialogType::Confirmation ? DialogResult::Yes : DialogResult::Ok;
    }
    const QString title = QApplication::applicationName();
    switch (type) {
    case DialogType::Error:
        QMessageBox::critical(nullptr, title, text);
        return DialogResult::Ok;
    case DialogType::Warning:
        QMessageBox::warning(nullptr, title, text);
        return DialogResult::Ok;
    case DialogType::Information:
        QMessageBox::information(nullptr, title, text);
        return DialogResult::Ok;
    case DialogType::Confirmation:
        return QMessageBox::question(nullptr, title, text, QMessageBox::Yes | QMessageBox::No) ==
                       QMessageBox::Yes
                   ? DialogResult::Yes
                   : DialogResult::No;
    }
    // Reached only for a value outside the four enumerators.
    return DialogResult::Ok;
}

} // namespace vp
