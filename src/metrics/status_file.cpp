/*
 * Opens the metrics folder, judges its owner, then opens the named file inside it, judges type and
 * owner, and only then reads up to the given number of bytes. The first check that fails puts a
 * Portuguese reason in the result's error and returns with no content. Both judgements use fstat
 * on descriptors already held, so they describe the very folder and file in use, even if a path is
 * renamed meanwhile. The helpers above turn errors, accounts and groups into text and look up
 * group membership.
 */
#include "metrics/status_file.h"
#include "data/unique_fd.h"
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnvik {

namespace {

QString openError(int error) {
    return error == ELOOP ? QStringLiteral("é um link simbólico") : qt_error_string(error);
}

QString accountName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

// Whether the account `uid` belongs to the group `gid` (its own group or a
// supplementary one).
bool accountInGroup(uid_t uid, gid_t gid) {
    // An account with no passwd entry belongs to no group here, so its file is refused unless it
    // is the reader's own.
    const passwd* pw = ::getpwuid(uid);
    if (!pw)
        return false;
    if (pw->pw_gid == gid)
        return true;
    // Goes in as the room available and comes back as the number of groups. For an account in 70
    // groups the first call fails and sets 70, and the second fits.
    int count = 64;
    std::vector<gid_t> groups(count);
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // Stops at count, not at the vector's size: with 3 groups the other 61 entries are still 0 and
    // would match gid 0.
    for (int i = 0; i < count; ++i)
        if (groups[i] == gid)
            return true;
    return false;
}

QString groupName(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

} // namespace

StatusFile readStatusFile(const QString& folder, const QString& name, qint64 maxBytes) {
    StatusFile out;
    const uid_t self = ::geteuid();
    // The folder itself, not a link to elsewhere, and root's or the reader's:
    // one a member renamed into its place is not the agents'.
    const UniqueFd dir(::open(QFile::encodeName(folder).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) {
        out.error = QStringLiteral("pasta %1: %2").arg(folder, openError(errno));
        return out;
    }
    struct stat folderStat {};
    if (::fstat(dir.get(), &folderStat) != 0) {
        out.error = qt_error_string(errno);
        return out;
    }
    if (folderStat.st_uid != 0 && folderStat.st_uid != self) {
        out.error = QStringLiteral("a pasta %1 é da conta %2, não do root")
                        .arg(folder, accountName(folderStat.st_uid));
        return out;
    }
    // Looked up from the descriptor, so the name is sought in the folder just checked. O_NOFOLLOW
    // covers only the last part of a path, so the name should be a plain file name.
    const UniqueFd fd(::openat(dir.get(), QFile::encodeName(name).constData(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        out.error = openError(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.error = qt_error_string(errno);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = QStringLiteral("não é um arquivo comum");
        return out;
    }
    // Group membership counts only in a folder of root's; in the reader's own folder a file must
    // be root's or the reader's.
    const bool madeByAgent =
        st.st_uid == 0 || st.st_uid == self ||
        (folderStat.st_uid == 0 && accountInGroup(st.st_uid, folderStat.st_gid));
    if (!madeByAgent) {
        out.error = QStringLiteral("o arquivo é da conta %1, que não é do grupo %2")
                        .arg(accountName(st.st_uid), groupName(folderStat.st_gid));
        return out;
    }
    // Sized for the limit first and cut to what came: with a limit of 10 and a 4-byte file, the
    // reads give 4 and 0, and 4 bytes remain. A longer file is cut at the limit without an error.
    out.content.resize(qsizetype(maxBytes));
    qint64 got = 0;
    while (got < maxBytes) {
        const ssize_t n = ::read(fd.get(), out.content.data() + got, size_t(maxBytes - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.error = qt_error_string(errno);
            // Drops what earlier reads brought, so an error never comes with partial content.
            out.content.clear();
            return out;
        }
        if (n == 0)
            break;
        got += n;
    }
    out.content.resize(qsizetype(got));
    return out;
}

} // namespace tarnvik
