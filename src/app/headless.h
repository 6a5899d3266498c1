#pragma once
// `tarnvik --headless`: the same engine without a window, for a store's
// server PC that must send its sales from boot, before anyone logs in (the
// package's systemd unit). The Progress log lines, the error field and the
// boxes the window would show go to standard output (so to the journal, with
// their priority: app/journal_output.h) and to the persistent log; a
// question nobody can answer is refused.
#include "engine/engine.h"

namespace tarnvik {

class PersistentLog;
struct RestartRequest;

// Runs until SIGTERM or SIGINT, or until a new program is installed in place
// of this one (`restart` then says so: app/program_watch.h), then stops the
// engine (within a few seconds) and returns the exit status; an engine that
// does not end in time ends the process (data/quit_deadline.h). Needs a
// QCoreApplication.
int runHeadless(const EngineSetup& setup, PersistentLog& log, RestartRequest& restart);

} // namespace tarnvik
