#pragma once
// An upgrade puts a new program where the old one stood (dpkg writes the new
// file beside it and renames it over the old name) while the agent goes on
// running the old code, deleted from its folder, for as long as nobody
// restarts it. ProgramWatch looks at the program's path every
// kCheckEveryMs; once a new file has stood there on two looks in a row
// (whole, not still being written), it says so, lets the engine end the
// command it runs, stops the engine's timers and asks the loop to end. main
// then starts the new program in the same process (app/program_restart.h).
// One stat() per look: nothing else is read.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace tarnvik {

class Engine;

// Which file a program is, and where it stands.
struct ProgramFile {
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool sameAs(const ProgramFile& other) const;
};

// The file this process was started from (/proc/self/exe): its path, even
// once the file has gone from it, and the file itself.
std::optional<ProgramFile> runningProgram();
// The regular file this account may run at `path` now, if any.
std::optional<ProgramFile> programAt(const QByteArray& path);

// Filled by the watch when a new program is to be started.
struct RestartRequest {
    bool wanted = false;
    QByteArray path; // the new program
};

class ProgramWatch : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCheckEveryMs = 15000;
    // How long the command running may take to end before the engine is
    // stopped under it as on SIGTERM.
    static constexpr int kCommandWaitMs = 20000;

    using Say = std::function<void(const QString&)>;
    // `say` writes the program's own line (the persistent log; also the
    // journal without a window); `quit` ends the loop. Does nothing when the
    // running program cannot be known. TARNVIK_PROGRAM_CHECK_MS shortens the
    // interval for tests.
    ProgramWatch(Engine& engine, Say say, std::function<void()> quit, RestartRequest& request);
    ~ProgramWatch() override;

  private:
    void look();
    void proceed();

    Engine& m_engine;
    Say m_say;
    std::function<void()> m_quit;
    RestartRequest& m_request;
    std::optional<ProgramFile> m_running;
    std::optional<ProgramFile> m_seen; // a new file seen on the last look
    QTimer m_timer;
    bool m_proceeded = false;
    // Read on this object's thread only: the engine's answer may come after
    // the watch is gone.
    std::shared_ptr<ProgramWatch*> m_self;
};

} // namespace tarnvik
