#pragma once
// SIGTERM and SIGINT end the program cleanly, with or without a window. The
// Firebird client installs handlers of its own at its first attachment and
// would otherwise swallow SIGTERM or race the exit with a shutdown thread of
// its own; so the signals are blocked in every thread, first thing in main
// (blockTerminationSignals, before any thread exists), and read from a
// signalfd by the main event loop.
#include <QObject>
#include <functional>

namespace tarnvik {

void blockTerminationSignals();

// Calls `then` on `context`'s thread when SIGTERM or SIGINT arrives. Once per
// process; later calls change nothing.
void onTerminationSignals(QObject* context, std::function<void()> then);

} // namespace tarnvik
