#include "app/headless.h"

#include "app/persistent_log.h"
#include "app/termination_signals.h"
#include "data/quit_deadline.h"

#include <QCoreApplication>
#include <cstdio>

namespace tarnvik {

namespace {

void printLine(const QString& text) {
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int runHeadless(const EngineSetup& setup, PersistentLog& log) {
    Engine engine(setup);
    QObject echo; // the receivers below live on this (the main) thread
    const ProgressBoard& board = engine.board();
    QObject::connect(&board, &ProgressBoard::logAppended, &echo, &printLine);
    QObject::connect(&board, &ProgressBoard::logReset, &echo, [](const QStringList& lines) {
        for (const QString& line : lines)
            printLine(line);
    });
    QObject::connect(&board, &ProgressBoard::errorChanged, &echo, [](const QString& text) {
        if (!text.isEmpty())
            printLine(QStringLiteral("erro: ") + text);
    });
    QObject::connect(&board, &ProgressBoard::statusChanged, &echo,
                     [last = QString()](const QString& text, bool) mutable {
                         if (text != last)
                             printLine(QStringLiteral("estado: ") + text);
                         last = text;
                     });
    QObject::connect(&engine, &Engine::messageWanted, &echo,
                     [&log](UserDialogs::Icon, const QString& caption, const QString& text) {
                         const QString line = caption + QStringLiteral(": ") + text;
                         printLine(line);
                         log.note(line);
                     });
    // Nobody is there to type a supervisor's password.
    QObject::connect(&engine, &Engine::permissionWanted, &echo,
                     [&engine](int ticket) { engine.answerPermission(ticket, false); });
    log.follow(board);

    onTerminationSignals(&echo, [] { QCoreApplication::quit(); });
    engine.start();
    const int status = QCoreApplication::exec();
    // However the loop ended, the end is bounded from here on.
    armQuitDeadline();
    if (!engine.stop(quitWaitMs(Engine::kStopWaitMs)))
        endProcessNow(QStringLiteral("O motor não terminou a tempo"));
    return status;
}

} // namespace tarnvik
