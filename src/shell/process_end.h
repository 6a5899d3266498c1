#pragma once
// Quitting is bounded. Once the program starts to end ("Sair", the close box,
// SIGTERM, SIGINT, the unit's stop) the process is gone within kQuitBudgetMs,
// whatever the database or a job is doing: work that has not ended by then
// (a read waiting on a store network that passes no byte, say) is abandoned,
// which costs nothing, since every write is its own short transaction and
// the server rolls back the one in flight when the connection goes. What was
// abandoned is said in the persistent log and the single-instance lock is
// given back before the process ends, so the next start runs at once.
#include <QString>

namespace tarnvik {

class PersistentLog;
class SingleInstanceGuard;

// Exit statuses the program chooses (0: it ended as asked; 1: it could not
// run; 2: a wrong command line).
// Another copy holds the one-per-machine lock, or the lock cannot be taken:
// starting again changes nothing, so the unit does not retry it.
constexpr int kExitRefused = 3;
// Ended as asked, but without waiting for work that did not stop in time.
constexpr int kExitAbandoned = 4;

// From the start of quitting to the end of the process.
constexpr int kQuitBudgetMs = 4000;

// Where a forced end is said and which lock it gives back, for as long as
// the object lives (main's). Both may be null.
class ProcessEndScope {
  public:
    ProcessEndScope(PersistentLog* log, SingleInstanceGuard* guard);
    ~ProcessEndScope();
    ProcessEndScope(const ProcessEndScope&) = delete;
    ProcessEndScope& operator=(const ProcessEndScope&) = delete;
};

// Quitting starts now (the first call counts; later ones change nothing): a
// watchdog thread ends the process when the budget is spent. Safe from any
// thread.
void armQuitDeadline();
bool quitDeadlineArmed();
// What a step of the end may still wait: the budget left, less the time the
// forced end itself needs; `fallbackMs` while quitting has not started.
int quitWaitMs(int fallbackMs);

// Writes `why` and "Tarnvik encerrado à força (código de saída 4)" to the
// persistent log (and stderr), releases the lock and ends the process with
// kExitAbandoned, running no destructor and no exit handler (the Firebird
// client's would wait on the very link that hangs). Safe from any thread; a
// second caller waits for the first to end the process.
[[noreturn]] void endProcessNow(const QString& why);

} // namespace tarnvik
