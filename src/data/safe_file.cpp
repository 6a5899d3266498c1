#include "data/safe_file.h"
#include "data/unique_fd.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tarnvik {

namespace {

QString systemReason(int error) {
    // open() with O_NOFOLLOW fails with ELOOP when the name itself is a link, and notRegularReason
    // passes the same code, so both paths give one message.
    if (error == ELOOP)
        return QStringLiteral("é um link simbólico, que o programa não segue");
    return qt_error_string(error);
}

QString notRegularReason(mode_t mode) {
    if (S_ISLNK(mode))
        return systemReason(ELOOP);
    if (S_ISDIR(mode))
        return QStringLiteral("é uma pasta, não um arquivo comum");
    return QStringLiteral("não é um arquivo comum");
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryName {
    QByteArray path;
    bool keep = false;
    ~TemporaryName() {
        if (!path.isEmpty() && !keep)
            ::unlink(path.constData());
    }
};

} // namespace

// The base class is initialised first, so the message is built before path and reason are moved
// into the members.
FileWriteError::FileWriteError(QString path, QString reason)
    : std::runtime_error(
          QStringLiteral("Não foi possível gravar %1: %2").arg(path, reason).toStdString()),
      m_path(std::move(path)), m_reason(std::move(reason)) {}

void replaceFile(const QString& path, const QByteArray& content, const Replacement& how) {
    const QByteArray target = QFile::encodeName(path);
    const auto fail = [&path](const QString& reason) { return FileWriteError(path, reason); };

    mode_t mode = how.mode;
    bool setMode = how.exactMode;
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0) {
        // rename() cannot put a file over a folder; over anything else it
        // replaces the name alone.
        if (S_ISDIR(existing.st_mode) || (!S_ISREG(existing.st_mode) && !how.overAnyFile))
            throw fail(notRegularReason(existing.st_mode));
        if (how.keepMode && S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 0777;
            setMode = true;
        }
    } else if (errno != ENOENT) {
        throw fail(systemReason(errno));
    }

    // A name of our own in the same folder, so that the rename stays on one
    // file system and replaces the name in one step.
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.path());
    const QByteArray base = QFile::encodeName(info.fileName());
    TemporaryName temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temporary.path = folder + "/." + base + '.' +
                         QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        fd.reset(::open(temporary.path.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
        if (fd.get() < 0 && errno != EEXIST) {
            temporary.path.clear();
            throw fail(systemReason(errno));
        }
    }
    if (fd.get() < 0) {
        temporary.path.clear();
        throw fail(systemReason(EEXIST));
    }
    // The umask applies to a new file; a file being replaced keeps its mode.
    if (setMode && ::fchmod(fd.get(), mode & 0777) != 0)
        throw fail(systemReason(errno));
    if (!writeAll(fd.get(), content.constData(), content.size()))
        throw fail(systemReason(errno));
    if (how.durable && ::fsync(fd.get()) != 0)
        throw fail(systemReason(errno));
    if (fd.close() != 0)
        throw fail(systemReason(errno));
    // rename() replaces the name itself: a link put there in the meantime is
    // replaced, never followed.
    if (::rename(temporary.path.constData(), target.constData()) != 0)
        throw fail(systemReason(errno));
    temporary.keep = true;
}

AppendFile::AppendFile(const QString& path, mode_t mode) : m_path(path) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO at the name must not hold the opening.
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 3 && !m_fd.valid(); ++attempt) {
        m_fd.reset(::open(name.constData(), flags));
        if (!m_fd.valid() && errno == EACCES)
            m_fd.reset(::open(name.constData(), (flags & ~O_RDWR) | O_WRONLY));
        if (m_fd.valid() || errno != ENOENT)
            break;
        m_fd.reset(::open(name.constData(), flags | O_CREAT | O_EXCL, mode & 0777));
        m_created = m_fd.valid();
        if (!m_fd.valid() && errno != EEXIST)
            break;
    }
    if (!m_fd.valid())
        throw FileWriteError(path, systemReason(errno));
    struct stat st {};
    const bool statted = ::fstat(m_fd.get(), &st) == 0;
    if (!statted || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        const QString reason = !statted ? systemReason(errno)
                               : !S_ISREG(st.st_mode)
                                   ? notRegularReason(st.st_mode)
                                   : QStringLiteral("tem outro nome (link físico), que o "
                                                    "programa não acrescenta");
        throw FileWriteError(path, reason);
    }
    m_size = st.st_size;
    if (m_created && ::fchmod(m_fd.get(), mode & 0777) != 0)
        throw FileWriteError(path, systemReason(errno));
}

AppendFile::~AppendFile() = default;

char AppendFile::lastByte() const {
    char last = '\n';
    if (m_size > 0 && ::pread(m_fd.get(), &last, 1, off_t(m_size - 1)) != 1)
        last = '\n';
    return last;
}

void AppendFile::append(const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd.get(), data + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n == 0 ? EIO : errno;
            // Take back what went in of these bytes (a disk that filled in
            // the middle of a line), unless someone appended after them:
            // then they are no longer only ours to cut.
            const off_t end = ::lseek(m_fd.get(), 0, SEEK_CUR);
            struct stat st {};
            if (written > 0 && end >= written && ::fstat(m_fd.get(), &st) == 0 && st.st_size == end)
                (void)!::ftruncate(m_fd.get(), end - written);
            throw FileWriteError(m_path, systemReason(error));
        }
        written += n;
    }
    m_size += bytes.size();
}

} // namespace tarnvik
