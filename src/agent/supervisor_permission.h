#pragma once
// A supervisor's approval before a protected command goes on. The window
// shows the real permission dialog; tests answer it from a script, so no
// test waits on a modal dialog. Either way the verdict is the same lookup of
// the typed password among the supervisors of the store database.
#include "agent/agent_context.h"
#include "ports/outcome.h"
#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace tarnvik {

inline const QString kPermissionCaption = QStringLiteral("Permissão de Acesso");
inline const QString kPermissionTitle = QStringLiteral("Permissão Supervisor");
inline const QString kSupervisorNotFound = QStringLiteral("Supervisor não Localizado!!");
inline const QChar kPermissionMask = QLatin1Char('#');

class SupervisorPermission {
  public:
    using Answer = std::function<void(bool granted)>;
    virtual ~SupervisorPermission() = default;
    // Asks, and calls `answer` once with true when a supervisor's password
    // was typed, false when the person gave up (close box). The answer may
    // come before this returns (a script) or later, on the asking thread (the
    // window's dialog, answered through the engine); meanwhile the asking
    // thread goes on with other work.
    virtual void request(Answer answer) = 0;
};

// Asks `permission` and runs `then(granted)` with the answer: the outcome of
// `then` when the answer came at once, Outcome::Asked when it comes later
// (then runs then, and what it throws goes to whoever delivers the answer).
Outcome askThen(SupervisorPermission& permission, std::function<Outcome(bool granted)> then);

// True when some operator marked as supervisor ("S") has exactly `typed` as
// password: compared by the database as typed, no trimming, no change of
// case; a NULL password never matches. Throws DbError.
bool supervisorPasswordMatches(QSqlDatabase db, const QString& typed);

} // namespace tarnvik
