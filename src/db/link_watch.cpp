#include "db/link_watch.h"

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
    // Under the lock the step cannot end, so the handle is still the one
    // the stuck call uses (never one a later attachment got).
    std::lock_guard lock(m_mutex);
    const qint64 started = stepStartedMs();
    if (started == 0 || m_abortTried || m_attachment == 0 || nowMs() - started < limitMs)
        return false;
    m_abortTried = true;
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = m_attachment;
    if (fb_cancel_operation(status, &handle, fb_cancel_abort))
        return false;
    ++m_aborted;
    return true;
}

DatabaseStep::DatabaseStep(LinkWatch* watch, unsigned int attachment) : m_watch(watch) {
    if (!m_watch || m_watch->m_depth++ > 0)
        return;
    std::lock_guard lock(m_watch->m_mutex);
    m_watch->m_attachment = attachment;
    m_watch->m_abortTried = false;
    m_watch->m_startedMs.store(LinkWatch::nowMs(), std::memory_order_release);
}

DatabaseStep::~DatabaseStep() {
    if (!m_watch || --m_watch->m_depth > 0)
        return;
    std::lock_guard lock(m_watch->m_mutex);
    m_watch->m_startedMs.store(0, std::memory_order_release);
    m_watch->m_attachment = 0;
}

} // namespace tarnvik
