#pragma once
// The indexes the agent needs on the POS front end's tables so that its
// every-second look for pending sales, each sale's item and card queries and
// each acknowledgement stay cheap however many years of sales the store
// keeps. The front end's schema has no key or index on NUM_FAT or
// SINCRONIZA; without them each of those statements reads the whole table.
//
// Only indexes are created, under Tarnvik's own names, and only when no
// index (of anyone's) already leads with the column; no table definition is
// touched. To drop them: DROP INDEX <name>; they are made again at the next
// start unless an equivalent index exists.
#include "ports/progress_board.h"
#include "station/station.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

namespace tarnvik {

struct HistoryIndex {
    const char* name;
    const char* table;
    const char* column;
};

// The four indexes, in the order they are made.
const std::vector<HistoryIndex>& historyIndexes();

struct IndexReport {
    QStringList created; // names made now
    QStringList failed;  // "NAME: reason" for each one that could not be made
};

// Makes each missing index. Never throws: an index that cannot be made (no
// rights, the table in use by another attachment) is reported and left for
// the next start.
// With `side`, the attachment `db` is, each look and each index is a step on
// its watch (shown, and abandoned at the watchdog's limit).
IndexReport ensureHistoryIndexes(QSqlDatabase db, const SideAttachment* side = nullptr);

// The same on a side attachment of the station's database, away from the
// window's thread (on years of sales an index takes seconds to build), with
// each failure shown in the Progress log; notes the attempt in
// `station.historyIndexesTried`.
void ensureHistoryIndexes(Station& station, ProgressBoard& board);

} // namespace tarnvik
