#pragma once
// The process's last words on a forced end (data/quit_deadline.h): what was
// abandoned and how the process ended, in the persistent log.
#include "data/quit_deadline.h"

namespace tarnvik {

class PersistentLog;

// For as long as it lives (main's), a forced end writes its two lines to
// `log` (each within a short bound: the log's lock may be held by the very
// thread that hangs). `log` may be null: stderr alone then.
class ProcessEndScope {
  public:
    explicit ProcessEndScope(PersistentLog* log);

  private:
    LastWordsScope m_words;
};

} // namespace tarnvik
