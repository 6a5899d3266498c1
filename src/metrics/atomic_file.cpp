#include "metrics/atomic_file.h"
#include "data/unique_fd.h"
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik {

namespace {

QString systemError(const QString& what, int error) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The temporary file until it has been renamed into place: closed and
// removed on every path that does not get that far.
class TemporaryFile {
  public:
    TemporaryFile(QByteArray path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~TemporaryFile() {
        m_fd.reset();
        if (!m_renamed)
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd.get(); }
    const QByteArray& path() const { return m_path; }
    // close(2) can report a failed write-back: it counts.
    int close() { return m_fd.close(); }
    void renamed() { m_renamed = true; }

  private:
    QByteArray m_path;
    UniqueFd m_fd;
    bool m_renamed = false;
};

} // namespace

QString replaceFileAtomically(const QString& folder, const QString& fileName,
                              const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(QDir(folder).filePath(fileName));
    int fd = -1;
    QByteArray tempPath;
    // A leading dot and a suffix after the name: collectors that read
    // "*.prom" pass over the file while it is being written.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempPath = QFile::encodeName(
            QDir(folder).filePath(QLatin1Char('.') + fileName + QLatin1Char('.') +
                                  QString::number(QRandomGenerator::global()->generate64(), 36)));
        fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
        if (fd < 0 && errno != EEXIST)
            return systemError(QStringLiteral("não foi possível criar um arquivo em ") + folder,
                               errno);
    }
    if (fd < 0)
        return QStringLiteral("não foi possível criar um arquivo temporário em ") + folder;
    TemporaryFile temp(tempPath, fd);
    // Whatever the umask: the collector reads it as another user.
    if (::fchmod(temp.fd(), 0644) != 0)
        return systemError(QStringLiteral("não foi possível ajustar a permissão de ") +
                               QFile::decodeName(tempPath),
                           errno);
    if (!writeAll(temp.fd(), bytes.constData(), bytes.size()))
        return systemError(QStringLiteral("não foi possível gravar ") + QFile::decodeName(tempPath),
                           errno);
    if (temp.close() != 0)
        return systemError(QStringLiteral("não foi possível gravar ") + QFile::decodeName(tempPath),
                           errno);
    if (::rename(temp.path().constData(), target.constData()) != 0)
        return systemError(
            QStringLiteral("não foi possível substituir ") + QFile::decodeName(target), errno);
    temp.renamed();
    return {};
}

} // namespace tarnvik
