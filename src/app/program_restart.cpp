#include "app/program_restart.h"
#include "app/program_watch.h"
#include "app/single_instance.h"

#include <QByteArray>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnvik {

namespace {

// Every descriptor but the standard ones and `keep` closes at the exec: the
// database client's and libraries' among them, which are not all opened
// with O_CLOEXEC and would hold their locks in the new program.
void closeOnExecAllBut(int keep) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || fd <= 2 || fd == keep || fd == own)
            continue;
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0)
            ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

} // namespace

QString restartOnNewProgram(const RestartRequest& request, char** argv,
                            SingleInstanceGuard& guard) {
    const int lockFd = guard.keepAcrossExec();
    if (lockFd < 0)
        return QStringLiteral("o bloqueio de uma cópia por computador não pode ser passado");
    closeOnExecAllBut(lockFd);
    ::setenv(SingleInstanceGuard::kHandedOverVariable, QByteArray::number(lockFd).constData(), 1);
    ::execv(request.path.constData(), argv);
    const int why = errno;
    ::unsetenv(SingleInstanceGuard::kHandedOverVariable);
    guard.keepAcrossExec(false);
    return qt_error_string(why);
}

} // namespace tarnvik
