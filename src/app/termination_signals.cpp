#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tarnvik {

namespace {
int g_signalFd = -1;

sigset_t terminationMask() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    return mask;
}
} // namespace

void blockTerminationSignals() {
    const sigset_t mask = terminationMask();
    // Every thread started from here on inherits the mask, the engine's and
    // the Firebird client's among them: the signals then wait for the main
    // event loop instead of interrupting the database engine in its work.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

void onTerminationSignals(QObject* context, std::function<void()> then) {
    if (g_signalFd >= 0)
        return;
    const sigset_t mask = terminationMask();
    g_signalFd = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (g_signalFd < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [then = std::move(then)] {
        signalfd_siginfo info{};
        while (::read(g_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        then();
    });
}

} // namespace tarnvik
