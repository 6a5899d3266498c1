#pragma once
// What the upload pass asks the store database for each sale, in one short
// transaction per sale and one statement kept prepared for the connection:
// the acknowledgement of the sale sent before it marked (SINCRONIZA = 1 and
// NUM_FAT_WEB), then this sale read while still pending (its vendas row, its
// items, its card payments), committed before the sale's request goes out.
// Over a TCP attachment each statement, each start and each commit is a
// round trip on the shop's network: a sale costs these three, where a
// statement for each read and a transaction for the mark cost eight.
#include "db/branch_record.h"
#include "db/database.h"
#include "upload/sales_answer.h"
#include "upload/sales_document.h"
#include "web/json_value.h"
#include <exception>
#include <optional>

namespace tarnvik {

class PendingSaleReads {
  public:
    explicit PendingSaleReads(Database& database) : m_database(database) {}

    struct Step {
        bool marked = false;          // the acknowledgement asked for was marked and committed
        std::exception_ptr markError; // why it was not (a row the POS holds, say)
        // The sale's document; nullopt when it is no longer pending (a
        // re-send marked it meanwhile) or none was asked for.
        std::optional<JsonValue> document;
        std::exception_ptr readError; // why the sale could not be read or its document made
    };

    // Marks `toMark` (when given) and reads the sale `numFat` (when given),
    // in one read-committed transaction committed before this returns: the
    // mark waits at most Database::kLockTimeoutSeconds for a row the POS
    // holds, the read sees what the POS has committed by now. A mark that
    // fails is rolled back alone and the read done again without it. Throws
    // DbError when the connection is lost; any other failure is in the Step.
    Step markThenRead(const upload::AcknowledgedSale* toMark, std::optional<int> numFat,
                      const BranchRecord& branch);

    // The document alone (nothing to mark). Throws DbError or JsonError.
    std::optional<JsonValue> document(int numFat, const BranchRecord& branch);

  private:
    PreparedReads& reads();
    Step run(const upload::AcknowledgedSale* toMark, std::optional<int> numFat,
             const BranchRecord& branch);

    Database& m_database;
    QSqlRecord m_sale, m_item, m_card; // each table's columns, as SELECT * gives them
    SaleDocumentLayout m_layout;       // the statement's rows keep one shape
    QString m_stepStatement;           // the block, made from those columns
};

} // namespace tarnvik
