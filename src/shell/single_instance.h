#pragma once
// One Tarnvik per machine. The guard is an flock() on a lock file in a
// machine-wide directory: the kernel drops it when the process dies, so a
// crashed copy never blocks the next start.
#include <QString>

namespace tarnvik {

inline const QString kInstanceLockName = QStringLiteral("Global-MyAppMutex");

class SingleInstanceGuard {
  public:
    // `lockDir` defaults to the machine-wide /run/lock (or /tmp when absent);
    // TARNVIK_LOCK_DIR overrides it for tests.
    explicit SingleInstanceGuard(QString lockDir = {});
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another copy holds the guard, or when the lock file cannot be
    // opened or locked. On false this object holds the guard until destroyed.
    bool IsAnotherInstanceRunning();
    void release();
    QString lockFilePath() const;

    // Whether a running copy holds the guard, found without taking it (a
    // shared lock tried and dropped at once, never creating the file): for
    // commands such as `tarnvik --check` that may run beside the agent.
    bool heldByRunningCopy() const;

  private:
    QString m_dir;
    int m_fd = -1;
};

} // namespace tarnvik
