#include "agent/supervisor_permission.h"
#include "db/db_error.h"
#include "db/schema.h"
#include <QSqlQuery>
#include <memory>
#include <optional>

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

Outcome askThen(SupervisorPermission& permission, std::function<Outcome(bool granted)> then) {
    auto outcome = std::make_shared<std::optional<Outcome>>();
    permission.request(
        [outcome, then = std::move(then)](bool granted) { *outcome = then(granted); });
    return outcome->value_or(Outcome::Asked);
}

} // namespace tarnvik
