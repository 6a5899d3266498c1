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
//
// A row is looked up by the EAN as the column stores it (cut to its 15
// characters), so a longer barcode finds the row an earlier download wrote.
// A product the table cannot take because its ID already belongs to another
// row (a second barcode for one ID, in the list or in the table; a row found
// by its EAN whose new ID another row has) is passed over: said through
// `passedOver` and left out, the rest of the list written as usual. The
// local rows stay as they were, to be set right at the franchise or by hand.
#include "db/native_write.h"
#include "download/product_row.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

namespace tarnvik::download {

class ProductTable {
  public:
    // What a product passed over is said with: why, in words.
    using PassedOver = std::function<void(const QString& why)>;

    // Reads the EAN map and prepares the writes on `db`'s attachment; a
    // row stored outside a batch is committed at once. Throws DbError.
    explicit ProductTable(QSqlDatabase db, PassedOver passedOver = {});

    enum class Outcome { Inserted, Updated, PassedOver };
    // Throws DbError when the database refuses the row for another reason
    // than its key; nothing of the row is then stored.
    Outcome store(const ProductRow& product);

    // What the rows are written through, for their batches.
    PreparedWrites& writes() { return m_writes; }

  private:
    bool updateRow(qint32 currentId, const QString& eanKey, const ProductRow& p);
    void insertRow(const ProductRow& p);
    std::optional<qint32> lookUp(const QString& eanKey);
    void passOver(const ProductRow& p, const KeyConflictError& e);

    PreparedWrites m_writes;
    PassedOver m_passedOver;
    int m_insert = 0;
    int m_update = 0;
    int m_lookUp = 0;
    // First row (in the table's own order) for each EAN, keyed without
    // trailing blanks, which Firebird ignores when it compares texts.
    QHash<QString, qint32> m_idByEan;
};

} // namespace tarnvik::download
