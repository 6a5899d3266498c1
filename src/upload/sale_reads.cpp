#include "upload/sale_reads.h"
#include "db/db_error.h"
#include "db/native_write.h"
#include "db/schema.h"

namespace tarnvik {

namespace {

// The three tables' statements as the upload has always read them, kept
// prepared for the connection only to know their columns.
const QString kColumnReads = QStringLiteral("sale columns");
// The one statement that marks and reads, made from those columns.
const QString kSaleStep = QStringLiteral("sale mark and read");

enum Part { kSalePart, kItemPart, kCardPart };

QString quoted(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// "V1 TYPE OF COLUMN "VENDAS"."NUM_FAT", ..." for the block's outputs, and
// ":V1, ..." for the INTO that fills them.
void declare(const QString& prefix, const QString& table, const QSqlRecord& columns,
             QStringList& outputs, QStringList& into) {
    for (int i = 0; i < columns.count(); ++i) {
        const QString name = prefix + QString::number(i + 1);
        outputs << name + QStringLiteral(" TYPE OF COLUMN ") + quoted(table) + QLatin1Char('.') +
                       quoted(columns.fieldName(i));
        into << QLatin1Char(':') + name;
    }
}

// The block: the acknowledgement marked by the statement the pass has always
// used, then the sale read by the three statements it has always run, in
// that order. Each row says which table it is a row of; the sale's row
// comes first, and none when the sale is no longer pending. Only the first
// vendas row of a number is read, as before.
QString stepStatement(const QSqlRecord& sale, const QSqlRecord& item, const QSqlRecord& card) {
    QStringList outputs{QStringLiteral("TARNVIK_PART INTEGER")};
    QStringList saleInto, itemInto, cardInto;
    declare(QStringLiteral("V"), QStringLiteral("VENDAS"), sale, outputs, saleInto);
    declare(QStringLiteral("P"), QStringLiteral("VENDAPRODUTOS"), item, outputs, itemInto);
    declare(QStringLiteral("C"), QStringLiteral("VENDASCARTAO"), card, outputs, cardInto);
    const QString comma = QStringLiteral(", ");
    return QStringLiteral(
               "EXECUTE BLOCK (TARNVIK_MARK INTEGER = ?, TARNVIK_WEB INTEGER = ?, "
               "TARNVIK_MARKED INTEGER = ?, TARNVIK_READ INTEGER = ?, TARNVIK_WANTED INTEGER = ?) "
               "RETURNS (%1) AS BEGIN "
               "IF (TARNVIK_MARK = 1) THEN "
               "UPDATE vendas SET sincroniza = 1, NUM_FAT_WEB = :TARNVIK_WEB "
               "WHERE num_fat = :TARNVIK_MARKED; "
               "IF (TARNVIK_READ = 1) THEN "
               "FOR SELECT FIRST 1 * FROM vendas WHERE num_fat = :TARNVIK_WANTED AND sincroniza = "
               "0 "
               "INTO %2 DO BEGIN "
               "TARNVIK_PART = 0; SUSPEND; "
               "FOR SELECT * FROM vendaprodutos WHERE num_fat = :TARNVIK_WANTED INTO %3 DO BEGIN "
               "TARNVIK_PART = 1; SUSPEND; END "
               "FOR select * from vendasCartao where num_fat = :TARNVIK_WANTED INTO %4 DO BEGIN "
               "TARNVIK_PART = 2; SUSPEND; END "
               "END "
               "END")
        .arg(outputs.join(comma), saleInto.join(comma), itemInto.join(comma), cardInto.join(comma));
}

// The values at `from` .. of a block's row, under one table's columns.
QSqlRecord partOf(const QSqlRecord& row, int from, const QSqlRecord& columns) {
    QSqlRecord record = columns;
    for (int i = 0; i < columns.count(); ++i)
        record.setValue(i, row.value(from + i));
    return record;
}

bool lostConnection(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DbError& e) {
        return e.connectionLost();
    } catch (...) {
        return false;
    }
}

bool isHeldRow(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HeldRowError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

PreparedReads& PendingSaleReads::reads() {
    PreparedReads& columns = m_database.keptReads(
        kColumnReads, {sql::kPendingSaleByNumFat, sql::kSaleItems, sql::kSaleCardPayments});
    // The block's text is made once for the columns it was prepared on, not
    // for every sale.
    if (m_stepStatement.isEmpty()) {
        m_sale = columns.columns(kSalePart);
        m_item = columns.columns(kItemPart);
        m_card = columns.columns(kCardPart);
        m_stepStatement = stepStatement(m_sale, m_item, m_card);
    }
    return m_database.keptReads(kSaleStep, {m_stepStatement});
}

PendingSaleReads::Step PendingSaleReads::run(const upload::AcknowledgedSale* toMark,
                                             std::optional<int> numFat,
                                             const BranchRecord& branch) {
    Step step;
    PreparedReads* kept = nullptr;
    QList<QSqlRecord> rows;
    try {
        kept = &reads();
        kept->beginWriting();
        rows = kept->rows(0, {toMark ? 1 : 0, toMark ? toMark->numFatWeb.toInt() : 0,
                              toMark ? toMark->numFat.toInt() : 0, numFat ? 1 : 0,
                              numFat.value_or(0)});
        kept->commit();
    } catch (...) {
        if (kept)
            kept->rollback();
        // Whatever broke, the next step starts from a freshly prepared one,
        // whose columns may stand elsewhere (a table altered meanwhile):
        // the positions found on the old statements go with them.
        m_database.dropKeptReads(kSaleStep);
        m_database.dropKeptReads(kColumnReads);
        m_layout = {};
        m_stepStatement.clear();
        if (lostConnection(std::current_exception()))
            throw;
        (toMark ? step.markError : step.readError) = std::current_exception();
        return step;
    }
    step.marked = toMark != nullptr;
    if (!numFat || rows.isEmpty() || rows.first().value(0).toInt() != kSalePart)
        return step;
    const int itemsFrom = 1 + m_sale.count();
    const int cardsFrom = itemsFrom + m_item.count();
    const QSqlRecord sale = partOf(rows.first(), 1, m_sale);
    QList<QSqlRecord> items, cards;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows[i].value(0).toInt() == kItemPart)
            items.append(partOf(rows[i], itemsFrom, m_item));
        else
            cards.append(partOf(rows[i], cardsFrom, m_card));
    }
    try {
        step.document = buildSaleDocument(sale, branch, items, cards, &m_layout);
    } catch (...) {
        step.readError = std::current_exception();
    }
    return step;
}

PendingSaleReads::Step PendingSaleReads::markThenRead(const upload::AcknowledgedSale* toMark,
                                                      std::optional<int> numFat,
                                                      const BranchRecord& branch) {
    Step step = run(toMark, numFat, branch);
    if (!step.markError)
        return step;
    // The statement failed with a mark in it. A row someone holds can only
    // be the mark's (the reads wait for no one), and it has waited its lock
    // time-out already; anything else is the mark's when it fails alone too.
    // The sale is then read without it.
    if (!isHeldRow(step.markError)) {
        Step alone = run(toMark, std::nullopt, branch);
        if (alone.markError) {
            step.markError = alone.markError;
        } else {
            step.markError = nullptr;
            step.marked = true;
        }
    }
    if (!numFat)
        return step;
    Step read = run(nullptr, numFat, branch);
    step.document = std::move(read.document);
    step.readError = read.readError;
    return step;
}

std::optional<JsonValue> PendingSaleReads::document(int numFat, const BranchRecord& branch) {
    Step step = run(nullptr, numFat, branch);
    if (step.readError)
        std::rethrow_exception(step.readError);
    return std::move(step.document);
}

} // namespace tarnvik
