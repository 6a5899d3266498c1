#pragma once
// How long the agent has been waiting for the store database in the steps
// it is in now, readable from any thread without waiting for them: the
// window's timer and the engine's watchdog read it while a thread is stuck in
// a call into the Firebird client (a server PC that hangs leaves a statement
// with neither an answer nor an error for a quarter of an hour).
//
// A step is one call of a connection: an attach, a read, a short write, a
// batch's row or commit. Every thread that works on the store database for
// the agent (the engine's, the supervisor check's) marks its steps with a
// DatabaseStep on the same watch; steps inside a step of the same thread are
// part of it. What the watch tells is the step that has waited longest.
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnvik {

class LinkWatch {
  public:
    // How long a step may wait before it is abandoned: its attachment closed
    // by the watchdog, an attach no longer waited for (see database.h).
    static constexpr qint64 kAbortAfterMs = 30000;

    // Monotonic milliseconds, the clock of every figure below.
    static qint64 nowMs();

    // The limit this watch's steps are abandoned at (the watchdog's; tests
    // shorten it).
    qint64 abortAfterMs() const { return m_abortAfterMs.load(); }
    void setAbortAfterMs(qint64 ms) { m_abortAfterMs.store(ms); }

    // When the oldest step in progress began; 0 when none is.
    qint64 stepStartedMs() const { return m_oldestMs.load(std::memory_order_acquire); }
    // How long the oldest step in progress has lasted; 0 when none is.
    qint64 waitingMs() const;

    // Closes the client's side of the attachment of every step in progress
    // that has lasted at least `limitMs` and may be closed (a TCP
    // attachment): the call then fails as a lost connection and the
    // connection is opened again like any lost one. At most once per step.
    // True when it closed one. Any thread.
    bool abortStepLongerThan(qint64 limitMs);
    // Steps aborted since this watch was made.
    int aborted() const { return m_aborted.load(); }

  private:
    friend class DatabaseStep;
    struct Step {
        std::thread::id thread;
        int depth = 0;
        qint64 startedMs = 0;
        unsigned int attachment = 0; // the client's isc_db_handle; 0: not to be aborted
        bool abortTried = false;
    };
    void begin(unsigned int attachment);
    void end();
    void refreshOldest(); // under m_mutex

    std::atomic<qint64> m_abortAfterMs{kAbortAfterMs};
    std::atomic<qint64> m_oldestMs{0};
    std::atomic<int> m_aborted{0};
    std::mutex m_mutex;
    std::vector<Step> m_steps; // one per thread in a step
};

// Marks one database step on `watch` (none: nothing is marked) for as long
// as it lives, on the thread that makes it. `attachment` is the client's
// handle that an abort would close, 0 when the step must not be aborted (an
// attach, a local database).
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
