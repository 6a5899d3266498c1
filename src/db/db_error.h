#pragma once
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <stdexcept>

namespace tarnvik {

// A database failure, carrying the client library's own message, and
// whether it says the attachment itself is gone (server restarted or shut
// down, network to it dropped, attachment killed): then the connection must
// be opened again before anything else can work.
class DbError : public std::runtime_error {
  public:
    explicit DbError(const std::string& message, bool connectionLost = false)
        : std::runtime_error(message), m_connectionLost(connectionLost) {}
    explicit DbError(const char* message, bool connectionLost = false)
        : std::runtime_error(message), m_connectionLost(connectionLost) {}
    static DbError from(const QSqlError& e);
    bool connectionLost() const { return m_connectionLost; }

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
