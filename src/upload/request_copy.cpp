#include "upload/request_copy.h"
#include "data/safe_file.h"
#include "data/unique_fd.h"
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik {

namespace {

// A regular file this account owns, private, with no other name: the only
// kind of file the copy is ever written into or exchanged with. Anything
// else another account of a shared working folder may have put there.
bool isOwnPrivateFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Writes `content` into the spare, over what it held: in place, and cut
// only where the older content was longer. A new file renamed over the name
// at every sale made ext4 push the new file's blocks out at once (and the
// next commit of the database then waited for them), and so does a file
// cut to zero and written again; blocks rewritten where they are do not.
// False when the spare cannot be used (the caller replaces the copy whole).
bool fillSpare(const QByteArray& spareName, const QByteArray& content) {
    const UniqueFd spare(::open(spareName.constData(),
                                O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!spare.valid())
        return false;
    const int fd = spare.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !isOwnPrivateFile(st))
        return false;
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::pwrite(fd, content.constData() + written,
                                   size_t(content.size() - written), off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // a full disk: only the spare holds a part
        written += n;
    }
    return st.st_size <= off_t(content.size()) || ::ftruncate(fd, off_t(content.size())) == 0;
}

// The spare takes the copy's name and the copy the spare's, in one step.
bool exchangeWithSpare(const QByteArray& copyName, const QByteArray& spareName) {
    struct stat st {};
    if (::fstatat(AT_FDCWD, copyName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // No copy yet: a rename that replaces nothing.
        return errno == ENOENT && ::renameat2(AT_FDCWD, spareName.constData(), AT_FDCWD,
                                              copyName.constData(), RENAME_NOREPLACE) == 0;
    }
    // Only ever this account's own file; a link or a folder is refused by
    // the whole replacement, which says why.
    return isOwnPrivateFile(st) && ::renameat2(AT_FDCWD, spareName.constData(), AT_FDCWD,
                                               copyName.constData(), RENAME_EXCHANGE) == 0;
}

} // namespace

void writeRequestCopy(const QByteArray& body) {
    static const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray content = bom + body;
    const QByteArray copyName = QFile::encodeName(kRequestCopyFileName);
    const QByteArray spareName = QFile::encodeName(kRequestCopySpareName);
    if (fillSpare(spareName, content) && exchangeWithSpare(copyName, spareName))
        return;
    // Otherwise replaced whole through a new file renamed over the name,
    // never written through a link another account put there.
    try {
        replaceFile(kRequestCopyFileName, content, {0600, false, false});
    } catch (const FileWriteError& e) {
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo \"%1\". %2")
                                     .arg(kRequestCopyFileName, e.reason())
                                     .toStdString());
    }
}

} // namespace tarnvik
