#pragma once
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <stdexcept>

namespace tarnvik {

// A database failure, carrying the client library's own message.
class DbError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    static DbError from(const QSqlError& e);
};

// Prepare/exec helpers that throw DbError instead of returning false.
void prepareOrThrow(QSqlQuery& q, const QString& sql);
void execOrThrow(QSqlQuery& q);
void execOrThrow(QSqlQuery& q, const QString& sql);

} // namespace tarnvik
