/*
 * Compares, on a timer, the file now at the running program's path with the one this process
 * executes, by device, inode, size and modification time. A different file must look the same at
 * two checks in a row before look() fills the RestartRequest and asks the engine to wind down.
 * proceed() then calls m_quit once, whether the engine's answer or the kCommandWaitMs timer comes
 * first.
 */
#include "app/program_watch.h"

#include "agent/agent_context.h"
#include "engine/engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik {

namespace {

constexpr char kDeletedSuffix[] = " (deleted)";

ProgramFile fileOf(QByteArray path, const struct stat& st) {
    ProgramFile f;
    f.path = std::move(path);
    f.device = quint64(st.st_dev);
    f.inode = quint64(st.st_ino);
    f.size = qint64(st.st_size);
    f.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

int checkEveryMs() {
    bool ok = false;
    const int chosen = qEnvironmentVariableIntValue("TARNVIK_PROGRAM_CHECK_MS", &ok);
    // Unset, non-numeric, zero and negative values all fall back to the default.
    return ok && chosen > 0 ? chosen : ProgramWatch::kCheckEveryMs;
}

} // namespace

bool ProgramFile::sameAs(const ProgramFile& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs;
}

// stat() through /proc/self/exe reaches the executing inode even after its name was replaced, so
// the old file's identity is paired with the path where a new one appears.
std::optional<ProgramFile> runningProgram() {
    char link[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    struct stat st {};
    if (n <= 0 || ::stat("/proc/self/exe", &st) != 0)
        return std::nullopt;
    QByteArray path(link, n);
    // The kernel keeps the old name, marked, once the file is gone from it.
    if (path.endsWith(kDeletedSuffix))
        path.chop(int(sizeof kDeletedSuffix) - 1);
    return fileOf(std::move(path), st);
}

std::optional<ProgramFile> programAt(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(path.constData(), X_OK) != 0)
        return std::nullopt;
    return fileOf(path, st);
}

ProgramWatch::ProgramWatch(Engine& engine, Say say, std::function<void()> quit,
                           RestartRequest& request)
    : m_engine(engine), m_say(std::move(say)), m_quit(std::move(quit)), m_request(request),
      m_running(runningProgram()), m_self(std::make_shared<ProgramWatch*>(this)) {
    // look() dereferences m_running, so the timer starts only when it is set.
    if (!m_running)
        return;
    connect(&m_timer, &QTimer::timeout, this, &ProgramWatch::look);
    m_timer.start(checkEveryMs());
}

// A queued call shares m_self and finds null once the watch is gone.
ProgramWatch::~ProgramWatch() {
    *m_self = nullptr;
}

void ProgramWatch::look() {
    const std::optional<ProgramFile> now = programAt(m_running->path);
    if (!now || now->sameAs(*m_running)) {
        m_seen.reset(); // gone (a removal) or back: nothing to start
        return;
    }
    // Sizes 400, 900, 900 at three checks: the first two are only remembered, the third matches
    // and goes on.
    if (!m_seen || !now->sameAs(*m_seen)) {
        m_seen = now; // new, or still changing: looked at again next time
        return;
    }
    m_timer.stop();
    m_request.wanted = true;
    m_request.path = now->path;
    m_say(QStringLiteral("Programa substituído por uma nova versão em %1: o Tarnvik termina "
                         "o envio em curso e reinicia com o programa novo")
              .arg(QFile::decodeName(now->path)));
    // The engine takes this after the command it runs (a pass ends as it
    // would, each sale marked from its answer); its timers then start no
    // other before it is stopped.
    QTimer::singleShot(kCommandWaitMs, this, &ProgramWatch::proceed);
    m_engine.post([self = m_self](AgentContext& ctx) {
        ctx.scheduler.disableUploadTimer();
        ctx.scheduler.disableCountdownTimer();
        // Queued to the application's thread, so m_quit does not run inside the engine's command.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (*self)
                    (*self)->proceed();
            },
            Qt::QueuedConnection);
    });
}

void ProgramWatch::proceed() {
    if (m_proceeded)
        return;
    m_proceeded = true;
    m_quit();
}

} // namespace tarnvik
