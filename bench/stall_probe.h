#pragma once
// The longest time the event loop went unserved, measured from outside the
// work: a 5 ms timer that notes the gap since it last ran.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace tarnvik::bench {

class StallProbe {
  public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
    }
    void start() {
        m_longestMs = 0;
        m_since.start();
        m_timer.start();
    }
    // Stops, counting the gap up to now.
    double stop() {
        note();
        m_timer.stop();
        return m_longestMs;
    }

  private:
    void note() {
        m_longestMs = std::max(m_longestMs, double(m_since.nsecsElapsed()) / 1e6);
        m_since.restart();
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longestMs = 0;
};

} // namespace tarnvik::bench
