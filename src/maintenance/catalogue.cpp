#include "maintenance/catalogue.h"
#include "db/db_error.h"
#include "maintenance/sql_text.h"
#include <QSqlQuery>
#include <QVariant>

namespace tarnvik::maintenance {

const QString kTablesQuery = QStringLiteral(
    "SELECT RDB$RELATION_NAME as Tabelas FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL AND "
    "(RDB$SYSTEM_FLAG = 0 OR RDB$SYSTEM_FLAG IS NULL) ORDER BY RDB$RELATION_NAME");

// RDB$TYPES names the codes of many system fields. Without the last condition a type code would
// also match other fields' entries and a column would come back several times.
const QString kColumnsQuery = QStringLiteral(
    "SELECT R.RDB$FIELD_NAME AS NOME, T.RDB$TYPE_NAME AS TIPO, F.RDB$FIELD_LENGTH AS TAMANHO, "
    "F.RDB$FIELD_PRECISION AS PRECISAO, F.RDB$FIELD_SCALE AS ESCALA FROM RDB$RELATION_FIELDS R "
    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE JOIN RDB$TYPES T ON "
    "F.RDB$FIELD_TYPE = T.RDB$TYPE WHERE (R.RDB$RELATION_NAME = :TABELA) AND (T.RDB$FIELD_NAME "
    "= 'RDB$FIELD_TYPE')");

QStringList tableNames(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    execOrThrow(q, kTablesQuery);
    QStringList names;
    while (q.next())
        names << withoutTrailingBlanks(q.value(0).toString());
    return names;
}

// The table name is bound as a value and compared with the catalogue's text, so it goes in without
// quotes, unlike in rowCount(). An unknown table gives an empty list.
QList<ColumnInfo> tableColumns(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    prepareOrThrow(q, kColumnsQuery);
    q.bindValue(QStringLiteral(":TABELA"), table);
    execOrThrow(q);
    QList<ColumnInfo> columns;
    while (q.next())
        columns.append({withoutTrailingBlanks(q.value(0).toString()),
                        withoutTrailingBlanks(q.value(1).toString()), q.value(2), q.value(3),
                        q.value(4)});
    return columns;
}

qint64 rowCount(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The name comes from the catalogue, so it is quoted as the identifier it is.
    execOrThrow(q, QStringLiteral("select count(*) as qtde from ") + quotedIdentifier(table));
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace tarnvik::maintenance
