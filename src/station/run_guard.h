#pragma once
// What a command holds while it runs. The engine runs one command at a time,
// so none of these can be taken twice by the engine itself; a RunGuard
// states, where a command relies on it, that two receive runs, two
// withdrawal uploads or two re-sends never run at once, and a guard that does
// not acquire means "already running, skip" should that ever change (a
// direct caller, a tool, a test).
namespace tarnvik {

class RunFlag {
  public:
    bool busy() const { return m_busy; }

  private:
    friend class RunGuard;
    bool m_busy = false;
};

class RunGuard {
  public:
    explicit RunGuard(RunFlag& flag) : m_flag(flag), m_acquired(!flag.m_busy) {
        if (m_acquired)
            m_flag.m_busy = true;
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
