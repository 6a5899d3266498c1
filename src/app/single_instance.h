#pragma once
// One Tarnvik per machine. The guard is an flock() on a lock file in a
// machine-wide directory: the kernel drops it when the process dies, so a
// crashed copy never blocks the next start. The package's directory,
// /run/tarnvik, is root's (only the group tarnvik may enter it) and so is
// its lock file, made at boot by tmpfiles.d as root:tarnvik 0660: no member
// can remove, replace or chmod it, so none can start a second agent beside
// a running one or shut the others out. The agent opens it without creating
// it; a missing file, or one that is not root's, is refused and said.
// Whatever sits at the lock file's name that is not a regular file (a FIFO,
// a link) is refused at once rather than waited on or followed.
#include "data/unique_fd.h"
#include <QString>

namespace tarnvik {

inline const QString kInstanceLockName = QStringLiteral("Global-MyAppMutex");

class SingleInstanceGuard {
  public:
    enum class Provision {
        // A folder of the user's (a developer's build, the demo, tests): the
        // first copy makes the file, 0666.
        CreateIfMissing,
        // The package's: root made the file; it is never created, and one
        // that is not root's is refused.
        MadeByRoot,
    };
    // `lockDir` defaults to the package's /run/tarnvik (MadeByRoot); a copy
    // run by hand on a machine without it uses /run/lock (or /tmp).
    // TARNVIK_LOCK_DIR overrides it for tests. `provision` applies to a
    // folder given here.
    explicit SingleInstanceGuard(QString lockDir = {},
                                 Provision provision = Provision::CreateIfMissing);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // True when another copy holds the guard, or when the lock file cannot be
    // opened or locked. On false this object holds the guard until destroyed.
    bool IsAnotherInstanceRunning();
    // Why the guard could not be taken when no other copy holds it (the lock
    // file cannot be opened, or is not a regular file); empty otherwise.
    const QString& failure() const { return m_failure; }
    void release();
    QString lockFilePath() const;

    // A copy that starts its new program in its own process hands the lock
    // over (app/program_restart.h): the descriptor stays open across the
    // exec and this variable names it to the new program, whose
    // IsAnotherInstanceRunning() takes it back when it is this lock file.
    static constexpr const char* kHandedOverVariable = "TARNVIK_LOCK_FD";
    // Keeps the held lock's descriptor open across an exec (or no longer);
    // its number, -1 when this object holds no lock.
    int keepAcrossExec(bool keep = true);

    // Whether a running copy holds the guard, found without taking it (a
    // shared lock tried and dropped at once, never creating the file): for
    // commands such as `tarnvik --check` that may run beside the agent.
    bool heldByRunningCopy() const;

  private:
    QString m_dir;
    Provision m_provision;
    QString m_failure;
    UniqueFd m_fd;
};

} // namespace tarnvik
