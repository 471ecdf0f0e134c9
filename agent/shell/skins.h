#pragma once
// The window skins: nine built-in style sheets, or a style-sheet file chosen by the operator.

#include <QString>

namespace vp {

inline constexpr int kSkinCount = 9;

// Style sheet of built-in skin n (1..9); empty outside that range.
QString BuiltInSkin(int n);

} // namespace vp
