#pragma once
// What a command holds while it runs. The engine runs one command at a time,
// so none of these can be taken twice: a RunGuard states, where a command
// relies on it, that two receive runs, two withdrawal uploads or two
// re-sends never run at once. Should that ever break (a direct caller, a
// tool, a test), the second guard does not acquire, says so on the log as
// the broken rule it is, and the caller refuses to run.
#include <QtGlobal>

namespace tarnvik {

class RunFlag {
  public:
    explicit RunFlag(const char* what = "run") : m_what(what) {}
    bool busy() const { return m_busy; }

  private:
    friend class RunGuard;
    const char* m_what;
    bool m_busy = false;
};

class RunGuard {
  public:
    explicit RunGuard(RunFlag& flag) : m_flag(flag), m_acquired(!flag.m_busy) {
        if (m_acquired)
            m_flag.m_busy = true;
        else
            qCritical("ASSERTION FAILED: a %s started while one was already running; refused",
                      m_flag.m_what);
    }
    ~RunGuard() {
        if (m_acquired)
            m_flag.m_busy = false;
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    bool acquired() const { return m_acquired; }

  private:
    RunFlag& m_flag;
    bool m_acquired;
};

} // namespace tarnvik
