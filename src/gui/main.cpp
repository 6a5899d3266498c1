// Tarnvik: the synchronisation agent of a store's POS terminals.
#include "agent/agent_context.h"
#include "data/regional_format.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/tarnvik_application.h"
#include "shell/secrets.h"
#include "shell/single_instance.h"
#include <QMessageBox>
#include <cstdio>

using namespace tarnvik;

int main(int argc, char** argv) {
    TarnvikApplication::blockTerminationSignals();
    // One copy per machine. The refused copy reads no file and opens no
    // database: it only says so.
    SingleInstanceGuard guard;
    if (guard.IsAnotherInstanceRunning()) {
        // Also on stderr, for whoever started it without a screen to look at.
        std::fputs("O programa já está em execução.\n", stderr);
        QApplication app(argc, argv);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Aviso"),
                        QStringLiteral("O programa já está em execução."), QMessageBox::Ok);
        box.exec();
        return 0;
    }

    TarnvikApplication app(argc, argv);
    app.quitOnTerminationSignals();
    RegionalFormat::setCurrent(RegionalFormat::fromSystem());

    MessageBoxes dialogs;
    ProgressBoard board;
    Scheduler scheduler(board);
    AgentContext ctx(board, scheduler, dialogs);
    ctx.station.appDir = QCoreApplication::applicationDirPath();

    const SecretsLoad secrets = loadSecrets();
    ctx.station.secrets = secrets.secrets;

    TFPrincipal window(ctx);
    dialogs.setOwner(&window);
    if (!secrets.error.isEmpty())
        dialogs.warning(QStringLiteral("Atenção"), secrets.error);
    window.show();
    app.exec();
    guard.release();
    return 0;
}
