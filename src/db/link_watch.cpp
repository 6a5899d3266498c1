/*
 * Keeps one entry for each thread that is inside a marked database step, so another thread can see
 * how long the oldest has waited and close the attachment of a stuck one. DatabaseStep adds the
 * entry when constructed and drops it when destroyed. The entries are touched only under m_mutex,
 * while the oldest start time is republished as an atomic for readers that must not block.
 */
#include "db/link_watch.h"

#include <algorithm>
#include <chrono>
#include <ibase.h>

namespace tarnvik {

qint64 LinkWatch::nowMs() {
    using namespace std::chrono;
    // Never 0, which means "no step".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

qint64 LinkWatch::waitingMs() const {
    const qint64 started = stepStartedMs();
    return started == 0 ? 0 : qMax<qint64>(0, nowMs() - started);
}

bool LinkWatch::abortStepLongerThan(qint64 limitMs) {
    // Under the lock no step can end, so each handle is still the one its
    // stuck call uses (never one a later attachment got).
    std::lock_guard lock(m_mutex);
    const qint64 now = nowMs();
    bool closed = false;
    for (Step& step : m_steps) {
        // A step exactly at the limit qualifies: begun at 1000 with a limit of 30000, it is closed
        // from 31000 on.
        if (step.abortTried || step.attachment == 0 || now - step.startedMs < limitMs)
            continue;
        // Set before the call, so a cancel that fails is not tried again for this step.
        step.abortTried = true;
        ISC_STATUS_ARRAY status{};
        isc_db_handle handle = step.attachment;
        if (fb_cancel_operation(status, &handle, fb_cancel_abort))
            continue;
        ++m_aborted;
        closed = true;
    }
    return closed;
}

void LinkWatch::begin(unsigned int attachment) {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    for (Step& step : m_steps)
        if (step.thread == self) {
            // The outer step keeps its start time and attachment; the nested call's attachment is
            // ignored.
            ++step.depth;
            return;
        }
    m_steps.push_back(Step{self, 1, nowMs(), attachment, false});
    refreshOldest();
}

void LinkWatch::end() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_steps.begin(), m_steps.end(),
                                 [self](const Step& step) { return step.thread == self; });
    if (it == m_steps.end() || --it->depth > 0)
        return;
    m_steps.erase(it);
    refreshOldest();
}

void LinkWatch::refreshOldest() {
    qint64 oldest = 0;
    for (const Step& step : m_steps)
        if (oldest == 0 || step.startedMs < oldest)
            oldest = step.startedMs;
    m_oldestMs.store(oldest, std::memory_order_release);
}

DatabaseStep::DatabaseStep(LinkWatch* watch, unsigned int attachment) : m_watch(watch) {
    if (m_watch)
        m_watch->begin(attachment);
}

DatabaseStep::~DatabaseStep() {
    if (m_watch)
        m_watch->end();
}

} // namespace tarnvik
