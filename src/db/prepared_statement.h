#pragma once
// A statement prepared once and executed many times, prepared only when it
// is first needed.
//
// The Firebird driver starts the statement's transaction when it prepares,
// and that transaction serves the first execution (later executions each get
// a fresh one, committed at once). A statement prepared long before its first
// use would run on an old snapshot: it would not see rows written since, and
// its update of a row that someone changed meanwhile would fail as an update
// conflict. Preparing right before the first execution keeps that snapshot
// current.
#include "db/db_error.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <optional>

namespace tarnvik {

class PreparedStatement {
  public:
    PreparedStatement(QSqlDatabase db, QString sql) : m_db(db), m_sql(std::move(sql)) {}

    // The prepared query, ready for binding. Throws DbError.
    QSqlQuery& query() {
        if (!m_query) {
            m_query.emplace(m_db);
            prepareOrThrow(*m_query, m_sql);
        }
        return *m_query;
    }

    // Drops the prepared query; the next query() prepares it again. A
    // statement prepared inside a transaction of the connection's own
    // (QSqlDatabase::transaction) stays tied to it, so a new one is needed
    // after each commit.
    void reset() { m_query.reset(); }

  private:
    QSqlDatabase m_db;
    QString m_sql;
    std::optional<QSqlQuery> m_query;
};

} // namespace tarnvik
