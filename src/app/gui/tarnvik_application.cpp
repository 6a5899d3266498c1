/*
 * Keeps exceptions thrown by event handlers from escaping into Qt's event loop, and turns SIGTERM
 * and SIGINT into an ordinary quit. Handler errors go to a replaceable reporter, a message box by
 * default. A signal only writes one byte to a socket pair, and a notifier on the other end closes
 * the windows from the event loop.
 */
#include "app/gui/tarnvik_application.h"
#include "app/silent_abort.h"
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <sys/socket.h>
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
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

TarnvikApplication::TarnvikApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TarnvikApplication::setErrorReporter(std::function<void(const QString&)> reporter) {
    // An empty function restores the box, so the reporter can be called without a test.
    errorReporter() = reporter ? std::move(reporter) : showErrorBox;
}

void TarnvikApplication::quitOnTerminationSignals() {
    // A second call finds the pair already made and installs nothing twice.
    if (g_signalPipe[0] >= 0)
        return;
    // The pair must exist before the handlers are installed, because they write to it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        // Takes the byte out, or the notifier would keep firing.
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void TarnvikApplication::reportHandlerError(const QString& message) {
    errorReporter()(message);
}

bool TarnvikApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const SilentAbort&) {
        // A silent abort ends the event without telling the reporter.
        return false;
    } catch (const std::exception& e) {
        reportHandlerError(QString::fromStdString(e.what()));
        return false;
    } catch (...) {
        reportHandlerError(QStringLiteral("Erro desconhecido"));
        return false;
    }
}

} // namespace tarnvik
