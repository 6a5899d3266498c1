#pragma once
// SIGTERM and SIGINT end the program cleanly, with or without a window, and
// within the quit budget (data/quit_deadline.h) even when the window's thread
// is busy. The Firebird client installs handlers of its own at its first
// attachment and would otherwise swallow SIGTERM or race the exit with a
// shutdown thread of its own; so the signals are blocked in every thread,
// first thing in main (blockTerminationSignals, before any thread exists),
// and read from a signalfd by a thread of their own. That thread raises the
// closing flag at once (so every running step gives up and no form asks
// anything while the windows close), arms the quit deadline, and only then
// asks the main thread to close and quit. A request never waits for the
// main thread: if that is stuck, the deadline ends the process.
#include <QObject>
#include <functional>

namespace tarnvik {

void blockTerminationSignals();

// Calls `then` on `context`'s thread when SIGTERM or SIGINT arrives (the
// closing flag already raised and the deadline armed). Once per process;
// later calls change nothing. A second signal ends the process at once.
void onTerminationSignals(QObject* context, std::function<void()> then);

// Whether SIGTERM or SIGINT has come (and been read) in this process: an end
// asked for that way is never turned into a restart.
bool terminationRequested();

} // namespace tarnvik
