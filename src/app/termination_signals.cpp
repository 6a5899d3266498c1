#include "app/termination_signals.h"
#include "data/closing.h"
#include "data/quit_deadline.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace tarnvik {

namespace {
std::atomic<bool> g_listening{false};
std::atomic<bool> g_requested{false};

sigset_t terminationMask() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    return mask;
}

// Blocks until SIGTERM or SIGINT; false when the descriptor fails.
bool awaitSignal(int fd) {
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = ::read(fd, &info, sizeof info);
        if (n == ssize_t(sizeof info))
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}
} // namespace

void blockTerminationSignals() {
    const sigset_t mask = terminationMask();
    // Every thread started from here on inherits the mask, the engine's and
    // the Firebird client's among them: the signals then wait for their own
    // thread instead of interrupting the database engine in its work.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

void onTerminationSignals(QObject* context, std::function<void()> then) {
    if (g_listening.exchange(true))
        return;
    const sigset_t mask = terminationMask();
    const int fd = ::signalfd(-1, &mask, SFD_CLOEXEC);
    if (fd < 0) {
        g_listening = false;
        return;
    }
    // The queued call goes to an object that is never destroyed, on the
    // context's thread; the context itself, which may be gone by then, is
    // only looked at there.
    auto* relay = new QObject;
    relay->moveToThread(context->thread());
    QPointer<QObject> target(context);
    // Detached: it lives as long as the process and touches nothing that
    // main destroys.
    std::thread([fd, target, relay, then = std::move(then)] {
        if (!awaitSignal(fd))
            return;
        g_requested = true;
        beginClosing();
        armQuitDeadline();
        QMetaObject::invokeMethod(
            relay,
            [target, then] {
                if (target)
                    then();
            },
            Qt::QueuedConnection);
        // Whoever sends a second request does not want to wait any longer.
        if (awaitSignal(fd))
            endProcessNow(QStringLiteral("Segundo pedido de encerramento"));
    }).detach();
}

bool terminationRequested() {
    return g_requested;
}

} // namespace tarnvik
