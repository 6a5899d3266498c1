#include "gui/window_entry.h"
#include "data/quit_deadline.h"
#include "maintenance/background_job.h"

#include "engine/engine.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/qt_translations.h"
#include "gui/tarnvik_application.h"
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace tarnvik {

namespace {
// Before any widget exists, so that every box, the console's included, has
// its standard buttons in Portuguese. Without the catalogue the program
// still runs, with Qt's English texts, and says why on stderr.
void speakPortuguese(QCoreApplication& app) {
    if (!installQtPortuguese(app))
        std::fprintf(stderr,
                     "tarnvik: traduções do Qt não encontradas (%s.qm em %s; pacote "
                     "qt6-translations-l10n): botões e menus padrão ficam em inglês\n",
                     kQtCatalogue, qPrintable(qtTranslationsFolder()));
}
} // namespace

std::unique_ptr<QCoreApplication> makeWindowApplication(int& argc, char** argv) {
    auto app = std::make_unique<TarnvikApplication>(argc, argv);
    speakPortuguese(*app);
    return app;
}

void closeWindowsAndQuit() {
    QApplication::closeAllWindows();
    QApplication::quit();
}

void runWindow(Engine& engine, const Secrets& secrets, const QString& warning) {
    MessageBoxes dialogs;
    TFPrincipal window(engine, dialogs, secrets);
    dialogs.setOwner(&window);
    window.show();
    if (!warning.isEmpty())
        QTimer::singleShot(0, &window, [&dialogs, warning] {
            dialogs.warning(QStringLiteral("Atenção"), warning);
        });
    // The window first, then the work: a box of the start steps has a window
    // to stand over.
    QTimer::singleShot(0, &engine, [&engine] { engine.start(); });
    QApplication::exec();
    // From here the end is bounded, also what the windows' destructors wait
    // for (a console job): past the budget the process ends.
    armQuitDeadline();
    if (!engine.stop(quitWaitMs(Engine::kStopWaitMs)))
        endProcessNow(QStringLiteral("O motor não terminou a tempo"));
    // A console closed with the window leaves its jobs to end by themselves;
    // none may still be inside the database client when the process goes.
    maintenance::awaitJobThreadsOrEndProcess();
}

void showRefusal(int& argc, char** argv, const QString& refusal) {
    QApplication app(argc, argv);
    speakPortuguese(app);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Aviso"), refusal, QMessageBox::Ok);
    box.exec();
}

} // namespace tarnvik
