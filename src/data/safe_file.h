#pragma once
// The one way the agent writes its files. The folder they live in may be
// shared by several accounts of the store (the group's data folder, or a
// working folder), so any of them could have put a link, a FIFO or a folder
// where the agent's file should be. Nothing here follows a link or writes to
// anything but a regular file:
//
// - a whole file is replaced through a new file created exclusively beside
//   it and renamed over the name, never by writing into whatever the name
//   points at;
// - a log is appended to after opening it without following a link and
//   checking that it is a regular file with no other name (a hard link to
//   another account's file would be appended to as well), and a line is
//   appended whole or not at all.
//
// Failures are thrown as FileWriteError, whose reason is meant for the
// window ("é um link simbólico", the system's error text).
#include "data/unique_fd.h"
#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <sys/types.h>

namespace tarnvik {

class FileWriteError : public std::runtime_error {
  public:
    FileWriteError(QString path, QString reason);
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

  private:
    QString m_path;
    QString m_reason;
};

struct Replacement {
    // Permissions of the new file before the umask, when the name holds no
    // regular file yet (or always, with keepMode false).
    mode_t mode = 0666;
    // Keep the permissions of the regular file being replaced, as a file
    // rewritten in place would.
    bool keepMode = true;
    // Wait for the disk before the rename: a crash then leaves either the
    // old content or the new, never an empty file.
    bool durable = false;
    // Exactly `mode`, whatever the umask (unless keepMode kept another).
    bool exactMode = false;
    // Rename over whatever is at the name but a folder: a link or a FIFO
    // there is replaced as a name, and what a link pointed at is never
    // touched. Without it anything but a regular file is refused.
    bool overAnyFile = false;
};

// Replaces the file at `path` with `content`. Anything other than a regular
// file at the name (a link, a FIFO, a folder) is refused and left alone,
// unless the replacement may go over it (overAnyFile; never a folder).
void replaceFile(const QString& path, const QByteArray& content, const Replacement& how = {});

// A regular file opened for appending without following a link; created
// with exactly `mode` (the umask aside: a log the group's members all append
// to must stay group-writable) when the name holds nothing.
class AppendFile {
  public:
    AppendFile(const QString& path, mode_t mode = 0644);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool created() const { return m_created; }
    qint64 size() const { return m_size; }
    // The file's last byte, or '\n' when it is empty or cannot be read.
    char lastByte() const;
    // All of `bytes` or nothing: a write cut short (a full disk) is taken
    // back, so no half line stays for the next one to follow.
    void append(const QByteArray& bytes);

  private:
    QString m_path;
    UniqueFd m_fd;
    bool m_created = false;
    qint64 m_size = 0;
};

} // namespace tarnvik
