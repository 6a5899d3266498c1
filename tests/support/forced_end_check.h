#pragma once
// What a child process ended by SIGTERM while a read hung on a frozen link
// must show, the same for every way the read was waited on: it ended within
// 5 s with the forced end's status, the single-instance lock is free, and
// its persistent log says what was abandoned and ends with the forced end,
// never with the clean one.
#include "app/single_instance.h"
#include "data/quit_deadline.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

namespace tarnvik::test {

// Empty when all holds; otherwise the first thing that does not.
inline QString forcedEndFault(QProcess& child, const QElapsedTimer& sinceSigterm,
                              const QString& lockDir, const QString& logFile,
                              const QString& abandoned) {
    if (!child.waitForFinished(15000))
        return QStringLiteral("still running 15 s after SIGTERM");
    const qint64 took = sinceSigterm.elapsed();
    qInfo("ended %lld ms after SIGTERM", took);
    if (took >= 5000)
        return QStringLiteral("ended %1 ms after SIGTERM").arg(took);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != kExitAbandoned)
        return QStringLiteral("exit status %1, code %2")
            .arg(child.exitStatus())
            .arg(child.exitCode());
    if (SingleInstanceGuard(lockDir).heldByRunningCopy())
        return QStringLiteral("the lock is still held");
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("no log at ") + logFile;
    const QString text = QString::fromUtf8(f.readAll());
    if (!text.contains(QStringLiteral("---- ") + abandoned + QLatin1Char('\n')) ||
        !text.endsWith(QStringLiteral("---- Tarnvik encerrado à força (código de saída 4)\n")) ||
        text.contains(QStringLiteral("---- Tarnvik encerrado\n")))
        return QStringLiteral("the log says:\n") + text;
    return {};
}

} // namespace tarnvik::test
