#pragma once
// The diagnostic log as the processing code sees it: WriteLog always writes a line, LogDetail
// writes when its level is below the detail level (or the detail level is 999). Implementations
// decide where lines go (the agent's log file, or memory for the what-if tools and tests).
// Implementations are safe to call from several threads.

#include "common/mutex.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>

namespace vp {

class Logger {
  public:
    virtual ~Logger() = default;
    // Appends one line; never fails towards the caller.
    virtual void WriteLog(const QString& message) = 0;

    void LogDetail(int level, const QString& message) {
        if (DetailWanted(level)) WriteLog(message);
    }
    bool DetailWanted(int level) const {
        const int details = m_details.load();
        return level < details || details == 999;
    }
    int Details() const { return m_details.load(); }
    void SetDetails(int details) { m_details.store(details); }

  private:
    std::atomic<int> m_details{0};
};

// Keeps the lines in memory, in order.
class MemoryLog : public Logger {
  public:
    void WriteLog(const QString& message) override EXCLUDES(m_mutex) {
        MutexLock lock(m_mutex);
        m_lines << message;
    }
    QStringList Lines() const EXCLUDES(m_mutex) {
        MutexLock lock(m_mutex);
        return m_lines;
    }
    void Clear() EXCLUDES(m_mutex) {
        MutexLock lock(m_mutex);
        m_lines.clear();
    }

  private:
    mutable Mutex m_mutex;
    QStringList m_lines GUARDED_BY(m_mutex);
};

// "true" or "false", for log lines of settings.
inline QString BoolToText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs work; an exception it throws is logged as tag + its text (each routine's own error line,
// "<GetShiftInfo>:..." and the like) and goes no further. The first form gives what work gave,
// or onError when it threw.
template <typename Result, typename Work>
Result CatchAndLog(Logger& log, const QString& tag, Result onError, Work&& work) {
    try {
        return work();
    } catch (const std::exception& e) {
        log.WriteLog(tag + QString::fromStdString(e.what()));
        return onError;
    }
}
template <typename Work>
void CatchAndLog(Logger& log, const QString& tag, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        log.WriteLog(tag + QString::fromStdString(e.what()));
    }
}

} // namespace vp

// Writes a levelled message, building its text only when the level is written: the traces of
// every staff-day cost nothing when they are not wanted.
#define VP_DETAIL(log, level, ...)                                                                           \
    do {                                                                                                     \
        if ((log).DetailWanted(level)) (log).WriteLog(__VA_ARGS__);                                          \
    } while (0)
