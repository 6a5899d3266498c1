#pragma once
// The threads of jobs and sessions: detached, owning what their body
// captures, counted while they run (jobThreadsRunning()).
#include <functional>

namespace tarnvik::maintenance {

// Runs `body` on a new thread that nobody joins; what `body` owns is
// released on that thread once it returns. Throws std::system_error when no
// thread can be made.
void startDetachedJobThread(std::function<void()> body);

} // namespace tarnvik::maintenance
