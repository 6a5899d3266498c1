#pragma once
// The application object. Handlers report their own errors (see
// shell/handler_errors.h) and refusals are outcomes, not exceptions; notify
// is only the last net: an exception that still escaped a handler is shown in
// an error box and the program goes on.
#include <QApplication>
#include <functional>

namespace tarnvik {

class TarnvikApplication : public QApplication {
  public:
    TarnvikApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an uncaught handler error; tests replace it, an empty function
    // restores the error box.
    static void setErrorReporter(std::function<void(const QString&)> reporter);
    static void reportHandlerError(const QString& message);

    // SIGTERM and SIGINT close the windows and end the event loop, so a
    // shutdown or a service manager stops Tarnvik cleanly. The Firebird
    // client installs handlers of its own at its first attachment and would
    // otherwise swallow SIGTERM or race the exit with a shutdown thread of
    // its own; so the signals are blocked in every thread, first thing in
    // main (blockTerminationSignals, before any thread exists), and read
    // from a signalfd by the event loop.
    static void blockTerminationSignals();
    void quitOnTerminationSignals();
};

} // namespace tarnvik
