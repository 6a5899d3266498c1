#include "gui/tarnvik_application.h"
#include "data/error_text.h"
#include <QMessageBox>
#include <exception>

namespace tarnvik {

namespace {
void showErrorBox(const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Tarnvik"), message);
}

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
