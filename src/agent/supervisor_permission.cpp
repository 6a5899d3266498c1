#include "agent/supervisor_permission.h"
#include "data/db_error.h"
#include "data/schema.h"
#include <QSqlQuery>

namespace tarnvik {

bool supervisorPasswordMatches(QSqlDatabase db, const QString& typed) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    prepareOrThrow(q, sql::kSupervisorByPassword);
    // Bound, never spliced into the text: whatever is typed is only ever a
    // value to compare.
    q.bindValue(0, typed);
    q.bindValue(1, QStringLiteral("S"));
    execOrThrow(q);
    const bool found = q.next();
    if (!found && q.lastError().isValid())
        throw DbError::from(q.lastError());
    return found;
}

bool askSupervisorPermission(AgentContext& ctx, SupervisorPermission& permission) {
    ctx.vPermitido = false;
    permission.request(ctx.vPermitido);
    return ctx.vPermitido;
}

} // namespace tarnvik
