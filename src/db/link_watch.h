#pragma once
// How long the engine has been waiting for the store database in the step it
// is in now, readable from any thread without waiting for it: the window's
// timer and the engine's watchdog read it while the engine's thread is stuck
// in a call into the Firebird client (a server PC that hangs leaves a
// statement with neither an answer nor an error for a quarter of an hour).
//
// A step is one call of the connection: an attach, a read, a short write. The
// thread that runs it marks it with a DatabaseStep; steps inside a step are
// part of it.
#include <QtGlobal>
#include <atomic>
#include <mutex>

namespace tarnvik {

class LinkWatch {
  public:
    // Monotonic milliseconds, the clock of every figure below.
    static qint64 nowMs();

    // When the step in progress began; 0 when none is.
    qint64 stepStartedMs() const { return m_startedMs.load(std::memory_order_acquire); }
    // How long the step in progress has lasted; 0 when none is.
    qint64 waitingMs() const;

    // Closes the client's side of the attachment of the step in progress
    // when it has lasted at least `limitMs` and may be closed (a TCP
    // attachment): the call then fails as a lost connection and the
    // connection is opened again like any lost one. At most once per step.
    // True when it did. Any thread.
    bool abortStepLongerThan(qint64 limitMs);
    // Steps aborted since this watch was made.
    int aborted() const { return m_aborted.load(); }

  private:
    friend class DatabaseStep;
    std::atomic<qint64> m_startedMs{0};
    std::atomic<int> m_aborted{0};
    int m_depth = 0; // only the stepping thread touches it
    std::mutex m_mutex;
    unsigned int m_attachment = 0; // the client's isc_db_handle; 0: not to be aborted
    bool m_abortTried = false;
};

// Marks one database step on `watch` (none: nothing is marked) for as long
// as it lives. `attachment` is the client's handle that an abort would close,
// 0 when the step must not be aborted (an attach, a local database).
class DatabaseStep {
  public:
    DatabaseStep(LinkWatch* watch, unsigned int attachment);
    ~DatabaseStep();
    DatabaseStep(const DatabaseStep&) = delete;
    DatabaseStep& operator=(const DatabaseStep&) = delete;

  private:
    LinkWatch* m_watch;
};

} // namespace tarnvik
