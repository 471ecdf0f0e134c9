#pragma once
// The scopes every run of the scheduler holds: its batch of staff-days, and its flags. Main
// thread only.

#include "agent/engine/attend_engine.h"

namespace vp {

// Commits the staff-days of a run together, and whatever is left when the run ends.
class BatchScope {
  public:
    explicit BatchScope(AttendEngine& engine) : m_engine(engine) { m_engine.BeginBatch(); }
    ~BatchScope() { m_engine.EndBatch(); }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

  private:
    AttendEngine& m_engine;
};

// Marks a run as working, and the engine as taken by it, for its lifetime.
// A Stop ends the run it was meant for, never a later one: the flag is cleared when a run ends.
class RunScope {
  public:
    RunScope(bool& flag, bool& stop, AttendEngine& engine) : m_flag(flag), m_stop(stop), m_busy(engine) {
        m_flag = true;
    }
    ~RunScope() {
        m_flag = false;
        m_stop = false;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

  private:
    bool& m_flag;
    bool& m_stop;
    AttendEngine::BusyScope m_busy;
};

} // namespace vp
