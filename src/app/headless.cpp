/*
 * Runs the engine under an event loop without a window and turns its signals into lines of text.
 * The receivers are connected before the engine starts, so its first signals are not lost. A
 * termination signal or the program watch ends the loop; after that the quit deadline is armed
 * first and the engine is stopped within what remains of it.
 */
#include "app/headless.h"

#include "app/journal_output.h"
#include "app/persistent_log.h"
#include "app/program_watch.h"
#include "app/termination_signals.h"
#include "data/quit_deadline.h"

#include <QCoreApplication>

namespace tarnvik {

namespace {

void printLine(const QString& text, Priority priority) {
    // The qualified name is needed: a plain printLine would find only this two-argument function,
    // which hides the one of the enclosing namespace.
    tarnvik::printLine(stdout, priority, text);
}

void printInfo(const QString& text) {
    printLine(text, Priority::Info);
}

// The switch has no default, so the compiler can warn when an icon is added and not given a
// priority here.
Priority priorityOf(UserDialogs::Icon icon) {
    switch (icon) {
    case UserDialogs::Icon::Error:
        return Priority::Error;
    case UserDialogs::Icon::Warning:
        return Priority::Warning;
    case UserDialogs::Icon::None:
    case UserDialogs::Icon::Information:
        break;
    }
    return Priority::Info;
}

} // namespace

int runHeadless(const EngineSetup& setup, PersistentLog& log, RestartRequest& restart) {
    Engine engine(setup);
    // Declared after the engine, so it is destroyed first, and its connections go with it before
    // the engine is torn down.
    QObject echo; // the receivers below live on this (the main) thread
    const ProgressBoard& board = engine.board();
    QObject::connect(&board, &ProgressBoard::logAppended, &echo, &printInfo);
    QObject::connect(&board, &ProgressBoard::logReset, &echo, [](const QStringList& lines) {
        for (const QString& line : lines)
            printInfo(line);
    });
    // An empty text means the error was cleared, which needs no line.
    QObject::connect(&board, &ProgressBoard::errorChanged, &echo, [](const QString& text) {
        if (!text.isEmpty())
            printLine(QStringLiteral("erro: ") + text, Priority::Error);
    });
    // The lambda keeps the last text between calls, so a status set again to the same words prints
    // once. A change of colour alone prints nothing.
    QObject::connect(&board, &ProgressBoard::statusChanged, &echo,
                     [last = QString()](const QString& text, bool red) mutable {
                         if (text != last)
                             printLine(QStringLiteral("estado: ") + text,
                                       red ? Priority::Warning : Priority::Info);
                         last = text;
                     });
    // These messages come from the engine and not from the board that the log follows, so they are
    // noted in the log here.
    QObject::connect(&engine, &Engine::messageWanted, &echo,
                     [&log](UserDialogs::Icon icon, const QString& caption, const QString& text) {
                         const QString line = caption + QStringLiteral(": ") + text;
                         printLine(line, priorityOf(icon));
                         log.note(line);
                     });
    // Nobody is there to type a supervisor's password.
    QObject::connect(&engine, &Engine::permissionWanted, &echo,
                     [&engine](int ticket) { engine.answerPermission(ticket, false); });
    log.follow(board);

    onTerminationSignals(&echo, [] { QCoreApplication::quit(); });
    const ProgramWatch watch(
        engine,
        [&log](const QString& line) {
            printInfo(line);
            log.note(line);
        },
        [] { QCoreApplication::quit(); }, restart);
    engine.start();
    const int status = QCoreApplication::exec();
    // However the loop ended, the end is bounded from here on.
    armQuitDeadline();
    // A false return means the engine was still running when the wait ran out; the process is then
    // ended here and the loop's status is not returned.
    if (!engine.stop(quitWaitMs(Engine::kStopWaitMs)))
        endProcessNow(QStringLiteral("O motor não terminou a tempo"));
    return status;
}

} // namespace tarnvik
