#include "agent/history_indexes.h"

#include "data/error_text.h"
#include "db/db_error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace tarnvik {

namespace {

// An active index on `table` whose first segment is `column` serves the
// agent's equality lookups, whoever made it (a key, a unique constraint, an
// index the store's technician added, or ours from an earlier start).
const QString kLeadingIndex = QStringLiteral(
    "select count(*) from rdb$indices i "
    "join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
    "where i.rdb$relation_name = ? and s.rdb$field_name = ? and s.rdb$field_position = 0 "
    "and coalesce(i.rdb$index_inactive, 0) = 0 and i.rdb$expression_source is null");

bool hasLeadingIndex(QSqlDatabase db, const HistoryIndex& index) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    prepareOrThrow(q, kLeadingIndex);
    q.bindValue(0, QString::fromLatin1(index.table));
    q.bindValue(1, QString::fromLatin1(index.column));
    execOrThrow(q);
    if (!q.next())
        throw DbError::from(q.lastError());
    return q.value(0).toInt() > 0;
}

// In a transaction of its own that waits at most the lock time-out for the
// table: a POS transaction holding rows of it makes the index fail (and be
// tried again at the next start) instead of holding the engine.
void createIndex(QSqlDatabase db, const HistoryIndex& index) {
    // The names are this file's own constants, never input.
    execShortWrite(db,
                   QStringLiteral("create index %1 on %2 (%3)")
                       .arg(QLatin1String(index.name), QLatin1String(index.table),
                            QLatin1String(index.column)),
                   {});
}

} // namespace

const std::vector<HistoryIndex>& historyIndexes() {
    static const std::vector<HistoryIndex> indexes{
        {"TARNVIK_VENDAS_SINCRONIZA", "VENDAS", "SINCRONIZA"},
        {"TARNVIK_VENDAS_NUM_FAT", "VENDAS", "NUM_FAT"},
        {"TARNVIK_VENDAPRODUTOS_NUM_FAT", "VENDAPRODUTOS", "NUM_FAT"},
        {"TARNVIK_VENDASCARTAO_NUM_FAT", "VENDASCARTAO", "NUM_FAT"},
    };
    return indexes;
}

IndexReport ensureHistoryIndexes(QSqlDatabase db, const SideAttachment* side) {
    const auto step = [side] { return side ? side->step() : DatabaseStep(nullptr, 0); };
    IndexReport report;
    for (const HistoryIndex& index : historyIndexes()) {
        const QString name = QString::fromLatin1(index.name);
        try {
            {
                const DatabaseStep looking = step();
                if (hasLeadingIndex(db, index))
                    continue;
            }
            {
                const DatabaseStep creating = step();
                createIndex(db, index);
            }
            // The driver does not report a commit that the server refused
            // (an index on a table another attachment is using is refused
            // only then), so the catalogue has the last word.
            const DatabaseStep checking = step();
            if (!hasLeadingIndex(db, index))
                throw DbError(QStringLiteral("o banco não aceitou o índice (tabela %1 em uso?)")
                                  .arg(QLatin1String(index.table))
                                  .toStdString());
            report.created << name;
        } catch (...) {
            report.failed << name + QStringLiteral(": ") + errorText(std::current_exception());
        }
    }
    return report;
}

void ensureHistoryIndexes(Station& station, ProgressBoard& board) {
    station.historyIndexesTried = true;
    const AttachmentParameters where = station.database.parameters();
    IndexReport report;
    try {
        SideAttachment side(where, station.database.sharedLinkWatch());
        report = ensureHistoryIndexes(side.handle(), &side);
    } catch (...) {
        // The side attachment itself failed.
        for (const HistoryIndex& index : historyIndexes())
            report.failed << QString::fromLatin1(index.name) + QStringLiteral(": ") +
                                 errorText(std::current_exception());
    }
    for (const QString& failure : report.failed)
        board.append(QStringLiteral("Índice não criado (nova tentativa no próximo início): ") +
                     failure);
}

} // namespace tarnvik
