#pragma once
// Watches the engine's database steps from a thread of its own, so that a
// server PC that hangs is seen and bounded while the engine's thread waits
// in the Firebird client, which notices a dead peer only after the kernel
// gives up on the connection (about 15 minutes on Linux) and a frozen one
// never:
// - from kShowAfterMs on, tarnvik.prom says the database is not connected
//   and for how long the step has waited, rewritten every second (the
//   engine cannot write it then); the window shows the same from the
//   LinkWatch by its own timer;
// - at kAbortAfterMs the client's side of a TCP attachment is closed under
//   the stuck call (fb_cancel_operation, fb_cancel_abort): the call fails as
//   a lost connection and the engine opens it again as it does any lost
//   one, each attach bounded by the connect time-out. A link that thaws
//   sooner lets the step go on where it was. An attach, which has no
//   handle to close yet, is given up by its caller at the same limit (the
//   watch's, which the watchdog sets).
// The watch holds the steps of every thread that works for the agent (the
// engine's, its downloads' side attachments, the supervisor check's).
// The engine's steps on its own connection take milliseconds (a row read, a
// short write waiting at most the 3 s lock time-out), so half a minute is
// far beyond any step that is merely slow.
#include "agent/metrics_publisher.h"
#include "db/link_watch.h"
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tarnvik {

class LinkWatchdog {
  public:
    static constexpr qint64 kShowAfterMs = 5000;
    static constexpr qint64 kAbortAfterMs = LinkWatch::kAbortAfterMs;
    // The file is rewritten with the last facts when nobody has written it
    // for this long (the engine busy in a long command whose steps each
    // answer), so it is never older than the 30 s the README promises.
    static constexpr qint64 kRefreshAfterMs = 25000;

    LinkWatchdog(std::shared_ptr<LinkWatch> watch, std::shared_ptr<PublishedMetrics> metrics,
                 qint64 abortAfterMs = kAbortAfterMs, qint64 refreshAfterMs = kRefreshAfterMs);
    ~LinkWatchdog(); // stops within one look
    LinkWatchdog(const LinkWatchdog&) = delete;
    LinkWatchdog& operator=(const LinkWatchdog&) = delete;

  private:
    void run();

    std::shared_ptr<LinkWatch> m_watch;
    std::shared_ptr<PublishedMetrics> m_metrics;
    const qint64 m_abortAfterMs;
    const qint64 m_refreshAfterMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace tarnvik
