#pragma once
// Quitting is bounded. Once the program starts to end ("Sair", the close box,
// SIGTERM, SIGINT, the unit's stop) the process is gone within kQuitBudgetMs,
// whatever the database or a job is doing: work that has not ended by then
// (a read waiting on a store network that passes no byte, say) is abandoned,
// which costs nothing, since every write is its own short transaction and
// the server rolls back the one in flight when the connection goes. What was
// abandoned is said by the last words the process registered (the
// persistent log's), and the single-instance lock goes with the process, so
// the next start runs at once.
#include <QString>
#include <functional>

namespace tarnvik {

// Exit statuses the program chooses (0: it ended as asked; 1: it could not
// run; 2: a wrong command line).
// Another copy holds the one-per-machine lock, or the lock cannot be taken:
// starting again changes nothing, so the unit does not retry it.
constexpr int kExitRefused = 3;
// Ended as asked, but without waiting for work that did not stop in time.
constexpr int kExitAbandoned = 4;

// From the start of quitting to the end of the process.
constexpr int kQuitBudgetMs = 4000;

// What a forced end says before the process goes: `why` and `ended` (the
// line that says how it ended). Called on whichever thread ends the process,
// with little time left: it must write and return, never wait for long.
using LastWords = std::function<void(const QString& why, const QString& ended)>;

// Registers `words` for as long as the object lives (main's).
class LastWordsScope {
  public:
    explicit LastWordsScope(LastWords words);
    ~LastWordsScope();
    LastWordsScope(const LastWordsScope&) = delete;
    LastWordsScope& operator=(const LastWordsScope&) = delete;
};

// Quitting starts now (the first call counts; later ones change nothing): a
// watchdog thread ends the process when the budget is spent. Safe from any
// thread.
void armQuitDeadline();
// What a step of the end may still wait: the budget left, less the time the
// forced end itself needs; `fallbackMs` while quitting has not started.
int quitWaitMs(int fallbackMs);

// The program's own end is done (the engine stopped, "Tarnvik encerrado"
// written) and `status` is what it returns: should the rest of the exit
// outlast the budget, the watchdog ends the process with that status and
// says nothing more, since nothing was abandoned.
void endedCleanly(int status);

// Says `why` and "Tarnvik encerrado à força (código de saída 4)" on stderr
// and through the last words, then ends the process with kExitAbandoned,
// running no destructor and no exit handler (the Firebird client's would wait
// on the very link that hangs). The kernel closes every descriptor, so the
// single-instance lock is free the moment the process is gone. Safe from
// any thread; a second caller waits for the first to end the process.
[[noreturn]] void endProcessNow(const QString& why);

} // namespace tarnvik
