/*
 * Turns failed Qt SQL calls into DbError exceptions and sorts them by cause. The prepare and exec
 * helpers hand the query's last error to from(), which builds the message and takes the
 * lost-connection flag from the driver's SQLCODE. The failure's kind is derived separately, from
 * the Firebird code.
 */
#include "db/db_error.h"

namespace tarnvik {

DbError DbError::from(const QSqlError& e, long code) {
    QString msg = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    // Driver text "Cannot open" with database text "refused" gives "Cannot open: refused"; driver
    // text already contained in the database text is not repeated.
    if (msg.isEmpty())
        msg = driver;
    else if (!driver.isEmpty() && !msg.contains(driver))
        msg = driver + ": " + msg;
    if (msg.isEmpty())
        msg = QStringLiteral("database error");
    return DbError(msg.toStdString(), isConnectionLostError(e), code);
}

FailureKind DbError::databaseFailureKind(long gdsCode) {
    switch (gdsCode) {
    case 335544472L: // isc_login
        return FailureKind::DatabaseLogin;
    case 335544344L: // isc_io_error: the file cannot be opened
    case 335544323L: // isc_bad_db_format: it is no database
        return FailureKind::DatabaseFile;
    case 335544421L: // isc_connect_reject
    case 335544375L: // isc_unavailable
        return FailureKind::DatabaseLink;
    default:
        // Code 0, which the helpers below leave as the default, ends here as plain Database, even
        // when the SQLCODE marks the connection lost.
        return isConnectionLostCode(gdsCode) ? FailureKind::DatabaseLink : FailureKind::Database;
    }
}

bool isConnectionLostCode(long gdsCode) {
    switch (gdsCode) {
    case 335544721L: // isc_network_error
    case 335544726L: // isc_net_read_err
    case 335544727L: // isc_net_write_err
    case 335544741L: // isc_lost_db_connection
    case 335544648L: // isc_conn_lost
    case 335544528L: // isc_shutdown
    case 335544856L: // isc_att_shutdown
        return true;
    default:
        return false;
    }
}

bool isConnectionLostError(const QSqlError& e) {
    if (!e.isValid())
        return false;
    return e.nativeErrorCode().trimmed() == QLatin1String("-902");
}

void prepareOrThrow(QSqlQuery& q, const QString& sql) {
    if (!q.prepare(sql))
        throw DbError::from(q.lastError());
}

// Runs what prepareOrThrow prepared, with the values bound since.
void execOrThrow(QSqlQuery& q) {
    if (!q.exec())
        throw DbError::from(q.lastError());
}

void execOrThrow(QSqlQuery& q, const QString& sql) {
    if (!q.exec(sql))
        throw DbError::from(q.lastError());
}

} // namespace tarnvik
