/*
 * Turns one of nine fixed colour sets into an application style sheet covering the window, its
 * buttons and the memo.
 */
#include "agent/shell/skins.h"

namespace vp {

namespace {
struct Palette {
    const char* window;
    const char* text;
    const char* button;
    const char* accent;
};
// Entry n - 1 belongs to skin n. The colours are, in order: window, text, button and accent.
constexpr Palette kPalettes[kSkinCount] = {
    {"#e8edf3", "#1b2733", "#cfd8e3", "#3a6ea5"}, // 1 steel
    {"#2b2b2b", "#e6e6e6", "#3c3f41", "#4b8bbe"}, // 2 graphite
    {"#f3efe6", "#3b3024", "#e2d6bf", "#a0522d"}, // 3 sand
    {"#e9f5ec", "#1d3324", "#c8e6cf", "#2e7d32"}, // 4 meadow
    {"#eef0fb", "#22254a", "#d2d6f5", "#3f51b5"}, // 5 indigo
    {"#fbeff2", "#4a1f2b", "#f3cfd9", "#ad1457"}, // 6 rose
    {"#1f2a36", "#d8e1ea", "#2c3e50", "#e67e22"}, // 7 night
    {"#ffffff", "#000000", "#e0e0e0", "#000080"}, // 8 classic
    {"#f5f5dc", "#333300", "#e6e6b8", "#808000"}, // 9 olive
};
} // namespace

QString BuiltInSkin(int n) {
    if (n < 1 || n > kSkinCount) return QString();
    const Palette& p = kPalettes[n - 1];
    // The window colour is used both as the general background and as the memo's background, and
    // the text colour also marks hovered buttons. For example, skin 2 gives a dark background
    // "#2b2b2b" with light text "#e6e6e6".
    return QStringLiteral("QWidget { background-color: %1; color: %2; }\n"
                          "QPushButton { background-color: %3; border: 1px solid %4; padding: 3px 8px; }\n"
                          "QPushButton:hover { border-color: %2; }\n"
                          "QPlainTextEdit { background-color: %1; border: 1px solid %4; }\n")
        .arg(QLatin1String(p.window), QLatin1String(p.text), QLatin1String(p.button),
             QLatin1String(p.accent));
}

} // namespace vp
