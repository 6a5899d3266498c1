#pragma once
// `tarnvik --headless`: the same engine without a window, for a store's
// server PC that must send its sales from boot, before anyone logs in (the
// package's systemd unit). The Progress log lines, the error field and the
// boxes the window would show go to standard output (so to the journal) and
// to the persistent log; a question nobody can answer is refused.
#include "engine/engine.h"

namespace tarnvik {

class PersistentLog;

// Runs until SIGTERM or SIGINT, then stops the engine (within a few
// seconds) and returns the exit status; an engine that does not end in time
// ends the process (data/quit_deadline.h). Needs a QCoreApplication.
int runHeadless(const EngineSetup& setup, PersistentLog& log);

} // namespace tarnvik
