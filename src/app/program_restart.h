#pragma once
// Starting the new program in this process, once the old one has ended its
// work (the engine stopped, the windows closed, the persistent log closed):
// execv() keeps the process, so the unit's main process, its pid and the
// journal's streams stay what they were, and systemd sees no end. The
// single-instance lock is handed over rather than given up, so no other copy
// can start in between: its descriptor alone is kept across the exec (every
// other descriptor is closed there, whoever opened it) and its number is
// passed in TARNVIK_LOCK_FD, which the new program takes back
// (SingleInstanceGuard). Pending SIGTERM and SIGINT stay pending across the
// exec, blocked as they are: the new program reads them and ends.
#include <QString>

namespace tarnvik {

class SingleInstanceGuard;
struct RestartRequest;

// Runs `request.path` with `argv` in this process. Returns only when that
// could not be done, with why; the guard then still holds the lock.
QString restartOnNewProgram(const RestartRequest& request, char** argv, SingleInstanceGuard& guard);

} // namespace tarnvik
