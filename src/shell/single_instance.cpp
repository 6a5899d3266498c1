#include "shell/single_instance.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik {

namespace {

bool usableDir(const char* dir) {
    struct stat st {};
    return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir, W_OK | X_OK) == 0;
}

QString defaultLockDir() {
    const QString fromEnv = qEnvironmentVariable("TARNVIK_LOCK_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    if (usableDir("/run/lock"))
        return QStringLiteral("/run/lock");
    return QStringLiteral("/tmp");
}

// Opens the lock file, creating it when it does not exist yet. An existing
// file is opened without O_CREAT: in a sticky world-writable folder with
// fs.protected_regular the kernel refuses O_CREAT on another user's file,
// which would lock every other user out for good once one user had run the
// program.
int openLockFile(const QByteArray& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        // Another copy created it in between: open it as existing.
    }
    return -1;
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString lockDir)
    : m_dir(lockDir.isEmpty() ? defaultLockDir() : std::move(lockDir)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    release();
}

QString SingleInstanceGuard::lockFilePath() const {
    return m_dir + QStringLiteral("/tarnvik-") + kInstanceLockName + QStringLiteral(".lock");
}

bool SingleInstanceGuard::IsAnotherInstanceRunning() {
    if (m_fd >= 0)
        return false; // this object already holds the guard
    const int fd = openLockFile(QFile::encodeName(lockFilePath()));
    if (fd < 0)
        return true; // cannot take the guard: never run without it
    // The umask takes the write bits away; every user must be able to open
    // the file to find it locked. Fails harmlessly on another user's file.
    (void)::fchmod(fd, 0666);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return true;
    }
    m_fd = fd;
    return false;
}

bool SingleInstanceGuard::heldByRunningCopy() const {
    if (m_fd >= 0)
        return false; // this process is the running copy
    const int fd =
        ::open(QFile::encodeName(lockFilePath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // never started on this machine since boot
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // drops the shared lock, if it was taken
    return held;
}

void SingleInstanceGuard::release() {
    // The file stays: removing it would let a third copy lock a new file
    // while a second one still waits on the old one.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace tarnvik
