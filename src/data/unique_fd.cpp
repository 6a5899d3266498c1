/*
 * Closes a descriptor once for its owner, and repeats write(2) until a whole buffer is taken or a
 * call fails.
 */
#include "data/unique_fd.h"

#include <cerrno>
#include <unistd.h>

namespace tarnvik {

void UniqueFd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int UniqueFd::close() {
    // Ownership is given up first, so the destructor cannot close the same number again even when
    // this call reports an error.
    return ::close(release());
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // nothing taken and no reason given
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace tarnvik
