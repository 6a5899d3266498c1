#include "gui/tarnvik_application.h"
#include "data/error_text.h"
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tarnvik {

namespace {
void showErrorBox(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tarnvik"), message);
}

std::function<void(const QString&)>& errorReporter() {
    static std::function<void(const QString&)> reporter = showErrorBox;
    return reporter;
}
int g_signalFd = -1;

} // namespace

TarnvikApplication::TarnvikApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TarnvikApplication::setErrorReporter(std::function<void(const QString&)> reporter) {
    errorReporter() = reporter ? std::move(reporter) : showErrorBox;
}

void TarnvikApplication::blockTerminationSignals() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    // Every thread started from here on inherits the mask, the Firebird
    // client's among them: the signals then wait for the event loop instead
    // of interrupting the database engine in the middle of its work.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

void TarnvikApplication::quitOnTerminationSignals() {
    if (g_signalFd >= 0)
        return;
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    g_signalFd = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (g_signalFd < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        signalfd_siginfo info{};
        while (::read(g_signalFd, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });
}

void TarnvikApplication::reportHandlerError(const QString& message) {
    errorReporter()(message);
}

bool TarnvikApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportHandlerError(errorText(e));
        return false;
    } catch (...) {
        reportHandlerError(QStringLiteral("Erro desconhecido"));
        return false;
    }
}

} // namespace tarnvik
