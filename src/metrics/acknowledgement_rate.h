#pragma once
// The recent pace of acknowledgements, for an estimate of how long the
// backlog takes to drain: sales acknowledged over the last minutes, per
// second.
#include <QDateTime>
#include <deque>
#include <optional>

namespace tarnvik {

class AcknowledgementRate {
  public:
    static constexpr qint64 kWindowSeconds = 10 * 60;

    // `count` sales acknowledged at `at`.
    void record(const QDateTime& at, int count);

    // Sales per second over the window ending at `now`; 0 when none came.
    // The window counts from its first acknowledgement, but never as less
    // than a minute: one quick pass is not a pace.
    double perSecond(const QDateTime& now) const;

    // Seconds to send `pending` sales at that pace: 0 with nothing pending,
    // empty when nothing was acknowledged lately (no pace to go by).
    std::optional<double> secondsToDrain(int pending, const QDateTime& now) const;

  private:
    void forgetBefore(const QDateTime& start) const;
    mutable std::deque<std::pair<QDateTime, int>> m_events;
};

} // namespace tarnvik
