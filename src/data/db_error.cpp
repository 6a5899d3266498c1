/*
 * Turns Qt SQL failures into exceptions: each helper throws a DbError built from the query's last
 * error when the call returns false.
 */
#include "data/db_error.h"

namespace tarnvik {

DbError DbError::from(const QSqlError& e) {
    QString msg = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    // Database text "X" with driver text "Y" gives "Y: X"; driver text already contained in the
    // database text is not repeated.
    if (msg.isEmpty())
        msg = driver;
    else if (!driver.isEmpty() && !msg.contains(driver))
        msg = driver + ": " + msg;
    if (msg.isEmpty())
        msg = QStringLiteral("database error");
    return DbError(msg.toStdString());
}

void prepareOrThrow(QSqlQuery& q, const QString& sql) {
    if (!q.prepare(sql))
        throw DbError::from(q.lastError());
}

void execOrThrow(QSqlQuery& q) {
    if (!q.exec())
        throw DbError::from(q.lastError());
}

void execOrThrow(QSqlQuery& q, const QString& sql) {
    if (!q.exec(sql))
        throw DbError::from(q.lastError());
}

} // namespace tarnvik
