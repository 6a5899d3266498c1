#pragma once
// What a command holds while it runs. The engine runs one command at a time,
// so none of these can be taken twice: a RunGuard states, where a command
// relies on it, that two receive runs, two withdrawal uploads or two
// re-sends never run at once. Should that ever break (a direct caller, a
// tool, a test), the second guard does not acquire, says so on the log as
// the broken rule it is, and the caller refuses to run.
#include <QtGlobal>
#include <atomic>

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

// A command the window asks for on its own thread and the engine runs on
// its: claimed when it is asked for (or, for the countdown's receive run,
// when it starts) and released when it has ended, so that a second request
// meanwhile is refused at once instead of queued behind the first.
class RunClaim {
  public:
    // True when the claim was free and is now the caller's.
    bool tryClaim() { return !m_claimed.exchange(true); }
    void release() { m_claimed.store(false); }
    bool claimed() const { return m_claimed.load(); }

  private:
    std::atomic<bool> m_claimed{false};
};

// Releases a claim already taken, however the scope is left.
class ClaimRelease {
  public:
    explicit ClaimRelease(RunClaim& claim) : m_claim(claim) {}
    ~ClaimRelease() { m_claim.release(); }
    ClaimRelease(const ClaimRelease&) = delete;
    ClaimRelease& operator=(const ClaimRelease&) = delete;

  private:
    RunClaim& m_claim;
};

} // namespace tarnvik
