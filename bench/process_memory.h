#pragma once
// What the kernel says about this process's memory, for the benchmarks.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace tarnvik::bench {

// A "VmRSS" / "VmHWM" / ... line of /proc/self/status, in kB; -1 when absent.
inline long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Lets VmHWM restart from the current resident size (Linux "clear_refs" 5).
inline void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace tarnvik::bench
