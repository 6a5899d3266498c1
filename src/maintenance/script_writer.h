#pragma once
// exportaFirebird: a table's rows as a script of INSERT statements, one line
// per row, UTF-8 with a byte-order mark, every line ended with CR LF:
//
//   INSERT INTO db_CLIENTES (ID, NOME) VALUES (7, 'Caixa d''Água');
//
// Column names are written bare where Firebird reads the bare word as the
// name (scriptIdentifier), else quoted with every double quote in them
// doubled, so that no name can end the statement early; so is a target that
// cannot be written bare (db_ and a table name holding blanks, quotes, ")"
// or ";").
//
// Rows are written as they are read, so memory does not grow with the table.
#include <QIODevice>
#include <QSqlQuery>
#include <QString>
#include <functional>

namespace tarnvik::maintenance {

// Called with the rows written so far every kProgressRows rows; whatever it
// throws ends the export.
using ExportProgress = std::function<void(qint64 rows)>;
inline constexpr qint64 kProgressRows = 1000;

// Writes the byte-order mark and one statement per row of `query` (active,
// read forward from its first row) naming `target`. Returns the number of
// rows written. Throws DbError when reading fails and std::runtime_error when
// the device refuses a write.
qint64 exportaFirebird(QSqlQuery& query, QIODevice& out, const QString& target,
                       const ExportProgress& progress = {});

// The same into the file `destination`. The script is written to a temporary
// file beside it that replaces the destination only once complete: a failed
// export leaves no half file and keeps an older file as it was.
qint64 exportaFirebird(QSqlQuery& query, const QString& destination, const QString& target,
                       const ExportProgress& progress = {});

// "db_" followed by the table's name as the table list shows it.
QString exportTarget(const QString& table);

} // namespace tarnvik::maintenance
