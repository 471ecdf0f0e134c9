#pragma once
// The scope every run of the scheduler holds: its flags and the engine taken by it. Main thread
// only.

#include "agent/engine/attend_engine.h"

namespace vp {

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
