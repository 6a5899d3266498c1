#pragma once
// Re-entry guards. Some work lets pending events run while it goes on (the
// product download, the withdrawal upload), so a timer tick or a click can
// arrive in the middle of it. Two receive runs, and two withdrawal uploads,
// must never run at once: each has a RunFlag, and whoever starts one holds a
// RunGuard; a guard that does not acquire means "already running, skip".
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
