/*
 * Holds acknowledgements as timestamped counts in a queue, oldest first, and divides their sum by
 * the time since the oldest. Recording and reading both trim the front, so events have to be
 * recorded in time order.
 */
#include "metrics/acknowledgement_rate.h"
#include <algorithm>

namespace tarnvik {

void AcknowledgementRate::record(const QDateTime& at, int count) {
    if (count <= 0)
        return;
    m_events.emplace_back(at, count);
    forgetBefore(at.addSecs(-kWindowSeconds));
}

void AcknowledgementRate::forgetBefore(const QDateTime& start) const {
    while (!m_events.empty() && m_events.front().first < start)
        m_events.pop_front();
}

double AcknowledgementRate::perSecond(const QDateTime& now) const {
    forgetBefore(now.addSecs(-kWindowSeconds));
    if (m_events.empty())
        return 0;
    qint64 total = 0;
    for (const auto& [at, count] : m_events)
        total += count;
    // One event of 40 sales 20 s ago gives 40 / 60, not 40 / 20. The floor also keeps the divisor
    // above zero.
    const qint64 span = std::max<qint64>(60, m_events.front().first.secsTo(now));
    return double(total) / double(span);
}

std::optional<double> AcknowledgementRate::secondsToDrain(int pending, const QDateTime& now) const {
    if (pending <= 0)
        return 0.0;
    const double rate = perSecond(now);
    if (rate <= 0)
        return std::nullopt;
    return double(pending) / rate;
}

} // namespace tarnvik
