#include "app/single_instance.h"
#include "data/unique_fd.h"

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

const char* const kPackageLockDir = "/run/tarnvik";

struct LockPlace {
    QString dir;
    SingleInstanceGuard::Provision provision;
};

LockPlace defaultLockPlace() {
    const QString fromEnv = qEnvironmentVariable("TARNVIK_LOCK_DIR");
    if (!fromEnv.isEmpty())
        return {fromEnv, SingleInstanceGuard::Provision::CreateIfMissing};
    // Installed by the package (tmpfiles.d): used whenever it exists, even by
    // an account that may not enter it, which is then refused rather than
    // given a lock of its own beside the store's agent. Its lock file is
    // root's, made at boot: never made by an agent.
    struct stat st {};
    if (::stat(kPackageLockDir, &st) == 0 && S_ISDIR(st.st_mode))
        return {QString::fromLatin1(kPackageLockDir), SingleInstanceGuard::Provision::MadeByRoot};
    if (usableDir("/run/lock"))
        return {QStringLiteral("/run/lock"), SingleInstanceGuard::Provision::CreateIfMissing};
    return {QStringLiteral("/tmp"), SingleInstanceGuard::Provision::CreateIfMissing};
}

// Never waits: a FIFO at the name would otherwise hold the open until
// someone writes to it, and the start with it.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// Opens the lock file, creating it when it does not exist yet. An existing
// file is opened without O_CREAT: in a sticky world-writable folder with
// fs.protected_regular the kernel refuses O_CREAT on another user's file,
// which would lock every other user out for good once one user had run the
// program.
int openLockFile(const QByteArray& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.constData(), kOpenFlags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.constData(), kOpenFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        // Another copy created it in between: open it as existing.
    }
    return -1;
}

bool isRegularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The descriptor a copy that started this program in its own process
// handed over, when it is the lock file at `path` (and so already locked by
// this process); the variable goes either way, so nothing started later
// inherits it.
UniqueFd takeHandedOver(const QByteArray& path) {
    const QByteArray named = qgetenv(SingleInstanceGuard::kHandedOverVariable);
    ::unsetenv(SingleInstanceGuard::kHandedOverVariable);
    bool ok = false;
    const int fd = named.toInt(&ok);
    struct stat held {
    }, at{};
    if (!ok || fd <= 2 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
        ::lstat(path.constData(), &at) != 0 || held.st_dev != at.st_dev || held.st_ino != at.st_ino)
        return UniqueFd();
    UniqueFd handed(fd);
    // Ours already; taken again to be sure nothing else holds it.
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return UniqueFd();
    return handed;
}

// Why a lock file root should have made cannot be trusted, empty when it can:
// one a member made (or could chmod) would let that member remove it, or
// shut every other account's agent out.
QString notRootsLockFile(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return qt_error_string(errno);
    if (st.st_uid != 0)
        return QStringLiteral("o arquivo é da conta %1, não do root (o pacote o cria a cada início "
                              "do computador: systemd-tmpfiles --create)")
            .arg(st.st_uid);
    if (st.st_mode & S_IWOTH)
        return QStringLiteral("qualquer conta pode gravar nele (modo %1)")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString lockDir, Provision provision)
    : m_provision(provision) {
    if (lockDir.isEmpty()) {
        LockPlace place = defaultLockPlace();
        m_dir = std::move(place.dir);
        m_provision = place.provision;
    } else {
        m_dir = std::move(lockDir);
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    release();
}

QString SingleInstanceGuard::lockFilePath() const {
    return m_dir + QStringLiteral("/tarnvik-") + kInstanceLockName + QStringLiteral(".lock");
}

bool SingleInstanceGuard::IsAnotherInstanceRunning() {
    if (m_fd.valid())
        return false; // this object already holds the guard
    m_failure.clear();
    const auto refuse = [this](const QString& why) {
        m_failure = QStringLiteral("Não foi possível usar o arquivo de bloqueio %1: %2")
                        .arg(lockFilePath(), why);
        return true; // cannot take the guard: never run without it
    };
    const QByteArray path = QFile::encodeName(lockFilePath());
    if (UniqueFd handed = takeHandedOver(path); handed.valid()) {
        m_fd = std::move(handed);
        return false;
    }
    const bool madeByRoot = m_provision == Provision::MadeByRoot;
    UniqueFd fd(madeByRoot ? ::open(path.constData(), kOpenFlags) : openLockFile(path));
    if (!fd.valid()) {
        if (madeByRoot && errno == ENOENT)
            return refuse(QStringLiteral("o arquivo não existe (o pacote o cria a cada início do "
                                         "computador: systemd-tmpfiles --create)"));
        return refuse(errno == ELOOP ? QStringLiteral("é um link simbólico")
                                     : qt_error_string(errno));
    }
    if (!isRegularFile(fd.get()))
        return refuse(QStringLiteral("não é um arquivo comum"));
    if (madeByRoot) {
        if (const QString why = notRootsLockFile(fd.get()); !why.isEmpty())
            return refuse(why);
    } else {
        // The umask takes the write bits away; every user must be able to
        // open the file to find it locked. Fails harmlessly on another
        // user's file.
        (void)::fchmod(fd.get(), 0666);
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return true;
    m_fd = std::move(fd);
    return false;
}

bool SingleInstanceGuard::heldByRunningCopy() const {
    if (m_fd.valid())
        return false; // this process is the running copy
    const UniqueFd fd(::open(QFile::encodeName(lockFilePath()).constData(), kOpenFlags));
    if (!fd.valid())
        return false; // never started on this machine since boot
    if (!isRegularFile(fd.get()))
        return false;
    // The shared lock, if it was taken, goes with the descriptor.
    return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

int SingleInstanceGuard::keepAcrossExec(bool keep) {
    if (!m_fd.valid())
        return -1;
    const int flags = ::fcntl(m_fd.get(), F_GETFD);
    if (flags < 0 ||
        ::fcntl(m_fd.get(), F_SETFD, keep ? flags & ~FD_CLOEXEC : flags | FD_CLOEXEC) != 0)
        return -1;
    return m_fd.get();
}

void SingleInstanceGuard::release() {
    // The file stays: removing it would let a third copy lock a new file
    // while a second one still waits on the old one.
    m_fd.reset();
}

} // namespace tarnvik
