#pragma once
// The Branch record: the first row that "select * from filial" returns,
// held until refreshed. With no row every integer reads 0 and every text is
// empty, so nothing is sent or received.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace tarnvik {

class BranchRecord {
  public:
    // Re-reads the row through `db`. Throws DbError (db/db_error.h) when the
    // statement fails; the previous values are kept then.
    void refresh(QSqlDatabase db);
    void clear();

    bool isLoaded() const { return m_loaded; } // refresh() has succeeded at least once
    bool hasRow() const { return !m_row.isEmpty(); }

    // Column lookups are case-insensitive. NULL or missing: 0 / empty.
    int integer(const QString& column) const;
    QString text(const QString& column) const;
    QVariant value(const QString& column) const;

    int id() const { return integer("ID"); }
    QString franquia() const { return text("FRANQUIA"); }
    int envia() const { return integer("ENVIA"); }
    int recebe() const { return integer("RECEBE"); }
    QString razaoSocial() const { return text("RAZAO_SOCIAL"); }
    QDate sincronizadoEm() const;

  private:
    bool m_loaded = false;
    QVariantMap m_row; // upper-case column name -> value
};

} // namespace tarnvik
