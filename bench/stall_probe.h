#pragma once
// The longest time the event loop went unserved, measured from outside the
// work: a 5 ms timer that notes the gap since it last ran.
//
// For the longest gap it also keeps what the kernel says the main thread did
// meanwhile (its own counters, /proc/thread-self/schedstat and
// getrusage(RUSAGE_THREAD)): time on a processor, time runnable but waiting
// for one, page faults that read the disk, and context switches. A gap spent
// waiting for a processor is the machine's; one spent on a processor is the
// thread's own work; one spent asleep with neither is a wait in the kernel
// (a lock, a page read, a file write).
//
// Beside it, a bare thread that does nothing but sleep 5 ms at a time notes
// how long it was held in the same moment: when it too overslept by about as
// much, the whole machine paused (on the shared VM used for the figures, the
// host stops it now and then for about 100 ms under load), not the program.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace tarnvik::bench {

// What the kernel counted for the calling thread so far.
struct ThreadCounters {
    double runMs = 0;     // on a processor
    double waitMs = 0;    // runnable, waiting for a processor
    long majorFaults = 0; // page faults that read from the disk
    long voluntary = 0;   // switches away to wait (sleep, lock, I/O)
    long involuntary = 0; // switches away because another ran

    static ThreadCounters now() {
        ThreadCounters c;
        if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) {
                c.runMs = double(run) / 1e6;
                c.waitMs = double(wait) / 1e6;
            }
            std::fclose(f);
        }
        struct rusage u {};
        if (getrusage(RUSAGE_THREAD, &u) == 0) {
            c.majorFaults = u.ru_majflt;
            c.voluntary = u.ru_nvcsw;
            c.involuntary = u.ru_nivcsw;
        }
        return c;
    }
    ThreadCounters minus(const ThreadCounters& o) const {
        return {runMs - o.runMs, waitMs - o.waitMs, majorFaults - o.majorFaults,
                voluntary - o.voluntary, involuntary - o.involuntary};
    }
};

inline double monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A thread of the same process that only sleeps 5 ms at a time and keeps
// each oversleep of more than 20 ms: [from, to] in monotonic ms.
class BareSleeper {
  public:
    BareSleeper()
        : m_thread([this] {
              const timespec step{0, 5'000'000};
              while (!m_stop.load()) {
                  const double from = monotonicMs();
                  nanosleep(&step, nullptr);
                  const double to = monotonicMs();
                  if (to - from > 20) {
                      const std::lock_guard lock(m_mutex);
                      m_pauses.push_back({from, to});
                  }
              }
          }) {}
    ~BareSleeper() {
        m_stop = true;
        m_thread.join();
    }
    BareSleeper(const BareSleeper&) = delete;
    BareSleeper& operator=(const BareSleeper&) = delete;

    // Its longest pause that overlaps [from, to], in ms (0: none).
    double longestWithin(double from, double to) {
        const std::lock_guard lock(m_mutex);
        double longest = 0;
        for (const auto& [a, b] : m_pauses)
            if (a < to && b > from)
                longest = std::max(longest, b - a);
        return longest;
    }

  private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::pair<double, double>> m_pauses;
    std::thread m_thread;
};

class StallProbe {
  public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { note(); });
    }
    void start() {
        m_longestMs = 0;
        m_inLongest = {};
        m_last = ThreadCounters::now();
        m_since.start();
        m_timer.start();
    }
    // Stops, counting the gap up to now.
    double stop() {
        note();
        m_timer.stop();
        return m_longestMs;
    }
    // The main thread's counters over the longest gap, in one line.
    QString longestGapText() {
        return QStringLiteral("on a processor %1 ms, waiting for one %2 ms, asleep %3 ms; "
                              "%4 major faults, %5 voluntary and %6 involuntary switches; "
                              "a bare sleeping thread held %7 ms meanwhile")
            .arg(m_inLongest.runMs, 0, 'f', 1)
            .arg(m_inLongest.waitMs, 0, 'f', 1)
            .arg(std::max(0.0, m_longestMs - m_inLongest.runMs - m_inLongest.waitMs), 0, 'f', 1)
            .arg(m_inLongest.majorFaults)
            .arg(m_inLongest.voluntary)
            .arg(m_inLongest.involuntary)
            .arg(m_sleeper.longestWithin(m_longestFrom, m_longestTo), 0, 'f', 1);
    }

  private:
    void note() {
        const double gap = double(m_since.nsecsElapsed()) / 1e6;
        const ThreadCounters now = ThreadCounters::now();
        if (gap > m_longestMs) {
            m_longestMs = gap;
            m_inLongest = now.minus(m_last);
            m_longestTo = monotonicMs();
            m_longestFrom = m_longestTo - gap;
        }
        m_last = now;
        m_since.restart();
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longestMs = 0;
    ThreadCounters m_last, m_inLongest;
    double m_longestFrom = 0, m_longestTo = 0;
    BareSleeper m_sleeper;
};

} // namespace tarnvik::bench
