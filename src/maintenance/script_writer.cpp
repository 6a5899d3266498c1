#include "maintenance/script_writer.h"
#include "db/db_error.h"
#include "maintenance/sql_text.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace tarnvik::maintenance {

namespace {

constexpr qsizetype kChunkBytes = 64 * 1024;

void writeAll(QIODevice& out, const QByteArray& bytes) {
    if (out.write(bytes) != bytes.size())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo: %1")
                                     .arg(out.errorString())
                                     .toStdString());
}

// The target is a name the export makes up, "db_" and the table's name, for
// a table the technician creates by hand: written bare, db_CLIENTES names the
// table DB_CLIENTES that an ordinary "create table db_CLIENTES" makes, and
// quoting would tie it to the lower-case spelling. Only a name that cannot
// stand bare is quoted, which also keeps its ")" or ";" inside the name.
QString targetIdentifier(const QString& target) {
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return bare.match(target).hasMatch() ? target : quotedIdentifier(target);
}

} // namespace

QString exportTarget(const QString& table) {
    return QStringLiteral("db_") + table;
}

qint64 exportaFirebird(QSqlQuery& query, QIODevice& out, const QString& target,
                       const ExportProgress& progress) {
    const QSqlRecord record = query.record();
    std::vector<ColumnKind> kinds;
    QStringList names;
    for (int i = 0; i < record.count(); ++i) {
        kinds.push_back(columnKind(record.field(i)));
        names << scriptIdentifier(record.fieldName(i));
    }
    // A name is bare where it can stand bare, so that the script also runs
    // where a double-quoted name is a text (MySQL's default mode); a name
    // that cannot (lower case, a reserved word, blanks, ")" or ";") is
    // quoted, so it never turns the script into other statements.
    const QString head = QStringLiteral("INSERT INTO ") + targetIdentifier(target) +
                         QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                         QStringLiteral(") VALUES (");
    const QString separator = QStringLiteral(", ");
    const QString tail = QStringLiteral(");\r\n");

    QByteArray chunk("\xEF\xBB\xBF");
    QString line;
    qint64 rows = 0;
    while (query.next()) {
        line = head;
        for (int i = 0; i < int(kinds.size()); ++i) {
            if (i > 0)
                line += separator;
            line += literal(kinds[size_t(i)], query.value(i));
        }
        line += tail;
        chunk += line.toUtf8();
        ++rows;
        if (progress && rows % kProgressRows == 0)
            progress(rows);
        if (chunk.size() >= kChunkBytes) {
            writeAll(out, chunk);
            chunk.clear();
        }
    }
    // next() also answers false when fetching failed.
    if (query.lastError().isValid())
        throw DbError::from(query.lastError());
    writeAll(out, chunk);
    return rows;
}

qint64 exportaFirebird(QSqlQuery& query, const QString& destination, const QString& target,
                       const ExportProgress& progress) {
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(QStringLiteral("Não foi possível criar o arquivo %1: %2")
                                     .arg(destination, file.errorString())
                                     .toStdString());
    const qint64 rows = exportaFirebird(query, file, target, progress);
    if (!file.commit())
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                     .arg(destination, file.errorString())
                                     .toStdString());
    return rows;
}

} // namespace tarnvik::maintenance
