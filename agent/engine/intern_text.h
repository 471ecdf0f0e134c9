#pragma once
// Localised display texts: a translation file of numbered lines ("number, ignored, text, ...")
// in the program folder fills texts 1 to 1000; LoadLanguageStr falls back to the built-in
// English text. Main thread only.

#include "common/log.h"

#include <QString>
#include <vector>

namespace vp {

class InternTexts {
  public:
    // Empties all texts, then reads folder + fileName (found case-insensitively). False when the
    // file is missing, or when a line's number is not an integer: that logs "<LoadInternText>" +
    // the error, and the texts read so far stay.
    bool LoadInternText(const QString& folder, const QString& fileName, Logger& log);

    // Text number n (1..1000) as loaded, empty when absent or out of range.
    QString Text(int n) const;

    // The loaded text n when International is on, n is at most 1000 and the text is not empty;
    // otherwise def.
    QString LoadLanguageStr(int n, const QString& def) const;

    bool International = false;

  private:
    std::vector<QString> m_texts; // index 0 unused
};

} // namespace vp
