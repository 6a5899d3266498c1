#pragma once
// Wall-clock and processor time of a piece of work, for the benchmarks. The
// processor time is the whole process's (all threads: ours, the embedded
// Firebird engine's, a fake service's) and leaves out waits for the disk,
// which other work on the machine makes vary a lot.
#include <QElapsedTimer>
#include <functional>
#include <sys/resource.h>

namespace tarnvik::bench {

struct Timing {
    double wall = 0;
    double cpu = 0;
};

inline double cpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline Timing timeIt(const std::function<void()>& work) {
    QElapsedTimer t;
    const double cpu = cpuSeconds();
    t.start();
    work();
    return {double(t.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
}

} // namespace tarnvik::bench
