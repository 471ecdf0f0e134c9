/*
 * Writes the pass's status to standard error when there is no window.
 */
#include "importer/link_status.h"

#include <cstdio>

namespace vp {

void ConsoleStatus::ShowStatus(const QString& text) {
    m_text = text;
}

// Prints the last status text, not the percent, when the tenth changes: calls with 3, 7 and 12
// print at 3 and at 12.
void ConsoleStatus::SetProgress(int percent) {
    const int tenth = percent / 10;
    if (tenth == m_lastTenth) return;
    m_lastTenth = tenth;
    std::fprintf(stderr, "KW2VMP: %s\n", m_text.toLocal8Bit().constData());
}

bool ConsoleStatus::Confirm(const QString& question) {
    std::fprintf(stderr, "KW2VMP: %s Yes\n", question.toLocal8Bit().constData());
    return true;
}

} // namespace vp
