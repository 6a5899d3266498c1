/*
 * Looks at the LinkWatch about every 250 ms from a thread of its own and acts on how long the
 * current step has waited: under kShowAfterMs it keeps the metrics file fresh, beyond that it has
 * the wait written there, and from the abort limit on it also aborts the step. The constructor
 * gives the watch that limit before the thread starts; the destructor raises the stop flag, wakes
 * the thread and joins it.
 */
#include "agent/link_watchdog.h"

#include <chrono>

namespace tarnvik {

LinkWatchdog::LinkWatchdog(std::shared_ptr<LinkWatch> watch,
                           std::shared_ptr<PublishedMetrics> metrics, qint64 abortAfterMs,
                           qint64 refreshAfterMs)
    : m_watch(std::move(watch)), m_metrics(std::move(metrics)), m_abortAfterMs(abortAfterMs),
      m_refreshAfterMs(refreshAfterMs) {
    m_watch->setAbortAfterMs(abortAfterMs);
    m_thread = std::thread([this] { run(); });
}

LinkWatchdog::~LinkWatchdog() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void LinkWatchdog::run() {
    qint64 writtenForStep = 0; // the step the file last spoke of
    qint64 writtenSeconds = -1;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, std::chrono::milliseconds(250));
        if (m_stopping)
            break;
        const qint64 started = m_watch->stepStartedMs();
        const qint64 waited = started == 0 ? 0 : LinkWatch::nowMs() - started;
        if (waited < kShowAfterMs) {
            if (m_metrics)
                m_metrics->refreshIfOlderThan(m_refreshAfterMs);
            continue;
        }
        const qint64 seconds = waited / 1000;
        // Waits of 7400 and 7650 ms both give 7, so one second is written once; a failed write is
        // tried again at the next look.
        if (m_metrics && (started != writtenForStep || seconds != writtenSeconds)) {
            const bool written = m_metrics->waitingFor(
                seconds, [this, started] { return m_watch->stepStartedMs() == started; });
            if (written) {
                writtenForStep = started;
                writtenSeconds = seconds;
            }
        }
        if (waited >= m_abortAfterMs)
            m_watch->abortStepLongerThan(m_abortAfterMs);
    }
}

} // namespace tarnvik
