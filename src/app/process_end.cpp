/*
 * Passes a forced end's two lines to the log, waiting at most 200 ms altogether for its lock.
 */
#include "app/process_end.h"
#include "app/persistent_log.h"

namespace tarnvik {

ProcessEndScope::ProcessEndScope(PersistentLog* log)
    : m_words([log](const QString& why, const QString& ended) {
          if (!log)
              return;
          log->noteWithin(why, 150);
          log->noteWithin(ended, 50);
      }) {}

} // namespace tarnvik
