#pragma once
// The table browser's questions to the database catalogue: the user tables,
// the columns of one table and its row count.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tarnvik::maintenance {

// qryTabelas: user tables (no views, no system tables), sorted by name.
extern const QString kTablesQuery;
// qry_Campos: the columns of the table given as :TABELA, in the order the
// database returns them.
extern const QString kColumnsQuery;

struct ColumnInfo {
    QString nome;     // NOME
    QString tipo;     // TIPO: the database's own name of the data type
    QVariant tamanho; // TAMANHO: length in bytes
    QVariant precisao;
    QVariant escala;
};

// Each throws DbError with the database's message.
QStringList tableNames(const QSqlDatabase& db);
QList<ColumnInfo> tableColumns(const QSqlDatabase& db, const QString& table);
qint64 rowCount(const QSqlDatabase& db, const QString& table);

} // namespace tarnvik::maintenance
