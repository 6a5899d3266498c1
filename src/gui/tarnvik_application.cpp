#include "gui/tarnvik_application.h"
#include "data/error_text.h"
#include "ports/handler_errors.h"
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <exception>

namespace tarnvik {

namespace {
void showErrorBox(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tarnvik"), message);
}

// Built on first use and returned by reference, so setErrorReporter can assign to it.
std::function<void(const QString&)>& errorReporter() {
    static std::function<void(const QString&)> reporter = showErrorBox;
    return reporter;
}
} // namespace

TarnvikApplication::TarnvikApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TarnvikApplication::setErrorReporter(std::function<void(const QString&)> reporter) {
    errorReporter() = reporter ? std::move(reporter) : showErrorBox;
}

void TarnvikApplication::reportHandlerError(const QString& message) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        errorReporter()(message);
        return;
    }
    // Never a widget off the window's thread, nor a modal loop in which the
    // engine's queued commands would run: the thread's own way to show an
    // error (the engine's published box), or at least stderr.
    if (const EscapedErrorSink& sink = escapedErrorSink()) {
        sink(message);
        return;
    }
    std::fprintf(stderr, "tarnvik: erro na linha de execução %s: %s\n",
                 qPrintable(QThread::currentThread()->objectName()), qPrintable(message));
}

namespace {
// The last net must not throw either (a sink that fails, say).
void reportEscaped(const QString& message) noexcept {
    try {
        TarnvikApplication::reportHandlerError(message);
    } catch (...) {
        std::fputs("tarnvik: an error could not be reported\n", stderr);
    }
}
} // namespace

bool TarnvikApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportEscaped(errorText(e));
        return false;
    } catch (...) {
        reportEscaped(QStringLiteral("Erro desconhecido"));
        return false;
    }
}

} // namespace tarnvik
