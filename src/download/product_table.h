#pragma once
// Writes downloaded products into produtos: the row whose EAN matches is
// updated (its ID included), otherwise a row is inserted. A row's write takes
// effect through one statement at most, so a row that fails leaves nothing
// (see write_batch.h).
//
// EAN carries no index in the POS front end's schema, so a lookup per product
// would scan the whole table each time (minutes for a full catalogue). The
// table is therefore read once per download into an EAN -> ID map that the
// writes keep up to date; ID is the primary key, so the matched row is then
// written by its key. An update that finds its row gone or changed under it
// looks the EAN up in the table again before deciding.
#include "db/native_write.h"
#include "download/product_row.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace tarnvik::download {

class ProductTable {
  public:
    // Reads the EAN map and prepares the writes on `db`'s attachment; a
    // row stored outside a batch is committed at once. Throws DbError.
    explicit ProductTable(QSqlDatabase db);

    enum class Outcome { Inserted, Updated };
    // Throws DbError when the database refuses the row (e.g. an ID that
    // another row already has); nothing of the row is then stored.
    Outcome store(const ProductRow& product);

    // What the rows are written through, for their batches.
    PreparedWrites& writes() { return m_writes; }

  private:
    bool updateRow(qint32 currentId, const QString& eanKey, const ProductRow& p);
    void insertRow(const ProductRow& p);
    std::optional<qint32> lookUp(const QString& eanKey);

    PreparedWrites m_writes;
    int m_insert = 0;
    int m_update = 0;
    int m_lookUp = 0;
    // First row (in the table's own order) for each EAN, keyed without
    // trailing blanks, which Firebird ignores when it compares texts.
    QHash<QString, qint32> m_idByEan;
};

} // namespace tarnvik::download
