#pragma once
// A file descriptor owned by one object, closed when it goes; and writing a
// whole buffer through one, which the system may take in several pieces.
#include <QtGlobal>
#include <utility>

namespace tarnvik {

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1);
    int release() { return std::exchange(m_fd, -1); }
    // close(2) can report a write-back that failed: callers that care about
    // the file's content check this instead of letting the destructor close.
    int close();

  private:
    int m_fd;
};

// False with errno set when a write fails; interrupted writes are resumed.
bool writeAll(int fd, const char* data, qint64 size);

} // namespace tarnvik
