#pragma once
// A supervisor's approval before a protected command goes on. The window
// shows the real permission dialog; tests answer it from a script, so no
// test waits on a modal dialog. Either way the verdict is the same lookup of
// the typed password among the supervisors of the store database.
#include "agent/agent_context.h"
#include <QSqlDatabase>
#include <QString>

namespace tarnvik {

inline const QString kPermissionCaption = QStringLiteral("Permissão de Acesso");
inline const QString kPermissionTitle = QStringLiteral("Permissão Supervisor");
inline const QString kSupervisorNotFound = QStringLiteral("Supervisor não Localizado!!");
inline const QChar kPermissionMask = QLatin1Char('#');

class SupervisorPermission {
  public:
    virtual ~SupervisorPermission() = default;
    // Asks modally and returns when the request is over; sets `vPermitido` to
    // true only when a supervisor's password was typed, and leaves it as it
    // is when the person gives up (close box).
    virtual void request(bool& vPermitido) = 0;
};

// True when some operator marked as supervisor ("S") has exactly `typed` as
// password: compared by the database as typed, no trimming, no change of
// case; a NULL password never matches. Throws DbError.
bool supervisorPasswordMatches(QSqlDatabase db, const QString& typed);

// The request as the commands make it: vPermitido false, ask, then the flag.
bool askSupervisorPermission(AgentContext& ctx, SupervisorPermission& permission);

} // namespace tarnvik
