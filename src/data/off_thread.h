#pragma once
// Blocking work run away from the application's thread (an HTTP transfer, a
// commit waiting for the disk, a downloaded list written into the database,
// a long answer parsed) while that thread waits for it in a local event loop:
// the window repaints, timers tick, clicks and a termination signal are
// served however long the work takes (see ARCHITECTURE.md, "A window that
// never freezes"). Anywhere but the application's thread the work simply
// runs where it is called.
//
// What the waiting thread runs meanwhile may call this again: the inner call
// has its own worker and ends first, the outer one right after it.
#include <functional>

namespace tarnvik {

// True on the thread of the running application's event loop.
bool onApplicationThread();

// Runs `job` and rethrows here whatever it throws. When the application
// quits during the wait, `stop` is called (on this thread) so the job can
// give up early; the call still returns only once the job has ended.
// Returns false when the wait was cut short that way.
bool runOffThread(const std::function<void()>& job, const std::function<void()>& stop = {});

} // namespace tarnvik
