/*
 * Stores products by EAN with three prepared statements and a map from EAN to ID that is read once
 * at construction. A product whose EAN is in the map updates that row; if the update hits nothing,
 * the table is asked again, and an insert is the last resort. The map follows each successful
 * write, so a second product with the same EAN in one list updates the row the first one wrote. A
 * key conflict passes the product over, while other database errors go to the caller.
 */
#include "download/product_table.h"

#include "db/db_error.h"

#include <QVariant>

namespace tarnvik::download {

namespace {

const QString kReadEans = QStringLiteral("select id, ean from produtos");

const QString kInsert = QStringLiteral(
    "insert into produtos (ID, EAN, DESCRICAO, USABALANCA, UND, CFOP, NCM, CST_ICMS, "
    "ALIQ_ICMS, PVENDA, PATACADO, PPRAZO, QTDEATACADO, LUCRO_UNITARIO, GRUPO) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// The EAN condition keeps the write off a row whose EAN was changed by
// someone else since the map was read.
const QString kUpdate = QStringLiteral(
    "update produtos set ID = ?, EAN = ?, DESCRICAO = ?, USABALANCA = ?, UND = ?, CFOP = ?, "
    "NCM = ?, CST_ICMS = ?, ALIQ_ICMS = ?, PVENDA = ?, PATACADO = ?, PPRAZO = ?, "
    "QTDEATACADO = ?, LUCRO_UNITARIO = ?, GRUPO = ? where ID = ? and EAN = ?");

const QString kLookUp = QStringLiteral("select first 1 id from produtos where ean = ?");

// Only blanks at the end are dropped: "789  " and "789" share one key, while " 789" keeps its own.
// Map lookups and inserts must all use this form to agree with the database's comparison.
QString eanKey(const QString& ean) {
    qsizetype n = ean.size();
    while (n > 0 && ean[n - 1] == QLatin1Char(' '))
        --n;
    return ean.left(n);
}

// The 15 columns in statement order, then `extra`.
QVariantList columnValues(const ProductRow& p, std::initializer_list<QVariant> extra = {}) {
    QVariantList values;
    values.reserve(15 + qsizetype(extra.size()));
    values << p.id << p.ean << p.descricao << p.usaBalanca << p.und << p.cfop << p.ncm << p.cstIcms
           << double(p.aliqIcms) << double(p.pVenda) << double(p.pAtacado) << double(p.pPrazo)
           << double(p.qtdeAtacado) << double(p.lucroUnitario) << p.grupo;
    // For kUpdate these are marks 16 and 17, the ID and EAN of its where clause; kInsert takes
    // none.
    for (const QVariant& v : extra)
        values << v;
    return values;
}

} // namespace

ProductTable::ProductTable(QSqlDatabase db, PassedOver passedOver)
    : m_writes(db), m_passedOver(std::move(passedOver)) {
    // Read in a transaction of its own, ended before the first write.
    readEachRow(db, kReadEans, [this](const QVariantList& row) {
        const QVariant& ean = row[1];
        if (ean.isNull())
            return;
        const QString key = eanKey(ean.toString());
        // Keeps the first row read when several share an EAN; a plain insert() would let the last
        // one win.
        if (!m_idByEan.contains(key))
            m_idByEan.insert(key, qint32(row[0].toLongLong()));
    });
    m_insert = m_writes.prepare(kInsert);
    m_update = m_writes.prepare(kUpdate);
    m_lookUp = m_writes.prepare(kLookUp);
}

ProductTable::Outcome ProductTable::store(const ProductRow& p) {
    const QString key = eanKey(p.ean);
    try {
        if (const auto it = m_idByEan.constFind(key); it != m_idByEan.constEnd()) {
            if (updateRow(it.value(), key, p))
                return Outcome::Updated;
            // The row went away or changed under us: ask the table itself.
            if (const auto id = lookUp(key)) {
                m_idByEan.insert(key, *id);
                if (updateRow(*id, key, p))
                    return Outcome::Updated;
            }
            // Without this, insertRow() would find the stale entry and keep its old ID instead of
            // recording the new one.
            m_idByEan.remove(key);
        }
        insertRow(p);
        return Outcome::Inserted;
    } catch (const KeyConflictError& e) {
        // The statement left nothing behind; the batch goes on.
        passOver(p, e);
        return Outcome::PassedOver;
    }
}

void ProductTable::passOver(const ProductRow& p, const KeyConflictError& e) {
    if (m_passedOver)
        m_passedOver(QStringLiteral("prod_id %1, código de barras \"%2\": o ID já pertence a "
                                    "outro produto da tabela (%3)")
                         .arg(p.id)
                         .arg(p.ean, QString::fromUtf8(e.what())));
}

// Finds the row by its current ID and may give it a new one. With "789" mapped to 10 and a product
// whose ID is 25, the row with ID 10 becomes 25 and the map then says 25. False means no row
// matched; the map is changed only after a write that took effect.
bool ProductTable::updateRow(qint32 currentId, const QString& key, const ProductRow& p) {
    if (m_writes.exec(m_update, columnValues(p, {currentId, key})) < 1)
        return false;
    m_idByEan.insert(key, p.id);
    return true;
}

void ProductTable::insertRow(const ProductRow& p) {
    m_writes.run(m_insert, columnValues(p));
    const QString key = eanKey(p.ean);
    if (!m_idByEan.contains(key))
        m_idByEan.insert(key, p.id);
}

std::optional<qint32> ProductTable::lookUp(const QString& key) {
    if (const auto row = m_writes.firstRow(m_lookUp, {key}))
        return qint32(row->value(0).toLongLong());
    return std::nullopt;
}

} // namespace tarnvik::download
