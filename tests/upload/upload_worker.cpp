// A store terminal reduced to its upload loop, for the tests that kill it:
// it opens the database file given, points at the web service given and runs
// upload passes one after another until it is killed (or has run its passes).
//
//   upload_worker <database file> <base URL> <work folder>
//
// Each finished pass writes "pass <n>".
#include "agent/agent_context.h"
#include "agent/upload_pass.h"
#include "support/recording_dialogs.h"
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <iostream>
#include <string>

using namespace tarnvik;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: upload_worker <database> <base URL> <folder>\n");
        return 2;
    }

    ProgressBoard board;
    Scheduler scheduler(board);
    test::RecordingDialogs dialogs;
    AgentContext ctx(board, scheduler, dialogs);
    ctx.station.appDir = args[3];
    QDir::setCurrent(args[3]);
    ctx.station.settings.vCONFIG_BASE = args[1];
    ctx.station.settings.vTERMINAL = QStringLiteral("1");
    ctx.station.settings.vBASEUrl = args[2];
    ctx.station.settings.vFranquia = QStringLiteral("FRQ01");
    ctx.station.settings.vTimeOut = QStringLiteral("5000");

    try {
        ctx.station.database.attach(
            attachmentOf(ctx.station.settings, QStringLiteral("unused-for-local-files")));
        ctx.station.branch.refresh(ctx.station.database.handle());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot open the database: %s\n", e.what());
        return 1;
    }

    for (int pass = 1; pass <= 1000; ++pass) {
        runUploadPass(ctx);
        if (!board.error().isEmpty())
            std::fprintf(stderr, "pass %d: %s\n", pass, qPrintable(board.error()));
        std::printf("pass %d\n", pass);
        std::fflush(stdout);
    }
    return 0;
}
