#pragma once
#include "data/failure.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <stdexcept>

namespace tarnvik {

// A database failure, carrying the client library's own message, Firebird's
// error code where the client gave it (0 when it gave only the SQLCODE),
// the failure's kind made from that code, and whether it says the
// attachment itself is gone (server restarted or shut down, network to it
// dropped, attachment killed): then the connection must be opened again
// before anything else can work.
class DbError : public FailureError {
  public:
    explicit DbError(const std::string& message, bool connectionLost = false, long code = 0)
        : FailureError(message, databaseFailureKind(code), code), m_connectionLost(connectionLost) {
    }
    explicit DbError(const char* message, bool connectionLost = false, long code = 0)
        : DbError(std::string(message), connectionLost, code) {}
    // A failure known by its kind before anything reached Firebird.
    DbError(const std::string& message, FailureKind kind) : FailureError(message, kind) {}
    // The driver's error; `code`, when the Firebird client told it on an
    // attachment of its own, the failure's code.
    static DbError from(const QSqlError& e, long code = 0);
    bool connectionLost() const { return m_connectionLost; }

    // The kind of a failure of the store database, by Firebird's error code.
    static FailureKind databaseFailureKind(long gdsCode);

  private:
    bool m_connectionLost = false;
};

// The Firebird error codes that mean the attachment is unusable.
bool isConnectionLostCode(long gdsCode);

// The Qt driver reports the SQLCODE, not the Firebird error code: -902 is
// the class of every error above (and of a failed attachment).
bool isConnectionLostError(const QSqlError& e);

// Prepare/exec helpers that throw DbError instead of returning false.
void prepareOrThrow(QSqlQuery& q, const QString& sql);
void execOrThrow(QSqlQuery& q);
void execOrThrow(QSqlQuery& q, const QString& sql);

} // namespace tarnvik
