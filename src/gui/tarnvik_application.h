#pragma once
// The application object. Handlers report their own errors (see
// ports/handler_errors.h) and refusals are outcomes, not exceptions; notify
// is only the last net: an exception that still escaped a handler is shown in
// an error box and the program goes on. Only on the window's thread: on any
// other (the engine's) no widget may be made, so the error goes to that
// thread's own sink (ports/handler_errors.h), which for the engine is its
// published box, or else to stderr.
#include <QApplication>
#include <functional>

namespace tarnvik {

class TarnvikApplication : public QApplication {
  public:
    TarnvikApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an uncaught handler error of the window's thread; tests replace
    // it, an empty function restores the error box.
    static void setErrorReporter(std::function<void(const QString&)> reporter);
    static void reportHandlerError(const QString& message);
};

} // namespace tarnvik
