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

QString eanKey(const QString& ean) {
    qsizetype n = ean.size();
    while (n > 0 && ean[n - 1] == QLatin1Char(' '))
        --n;
    return ean.left(n);
}

// The 15 columns in statement order, from position 0.
void bindColumns(QSqlQuery& q, const ProductRow& p) {
    q.bindValue(0, p.id);
    q.bindValue(1, p.ean);
    q.bindValue(2, p.descricao);
    q.bindValue(3, p.usaBalanca);
    q.bindValue(4, p.und);
    q.bindValue(5, p.cfop);
    q.bindValue(6, p.ncm);
    q.bindValue(7, p.cstIcms);
    q.bindValue(8, double(p.aliqIcms));
    q.bindValue(9, double(p.pVenda));
    q.bindValue(10, double(p.pAtacado));
    q.bindValue(11, double(p.pPrazo));
    q.bindValue(12, double(p.qtdeAtacado));
    q.bindValue(13, double(p.lucroUnitario));
    q.bindValue(14, p.grupo);
}

} // namespace

ProductTable::ProductTable(QSqlDatabase db)
    : m_db(db), m_insert(db, kInsert), m_update(db, kUpdate) {
    // The reading query ends (and with it its transaction) at the end of
    // this block, before the first write.
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    execOrThrow(read, kReadEans);
    while (read.next()) {
        const QVariant ean = read.value(1);
        if (ean.isNull())
            continue;
        const QString key = eanKey(ean.toString());
        if (!m_idByEan.contains(key))
            m_idByEan.insert(key, read.value(0).toInt());
    }
    if (read.lastError().isValid())
        throw DbError::from(read.lastError());
}

void ProductTable::restartStatements() {
    m_insert.reset();
    m_update.reset();
}

ProductTable::Outcome ProductTable::store(const ProductRow& p) {
    const QString key = eanKey(p.lookupEan);
    if (const auto it = m_idByEan.constFind(key); it != m_idByEan.constEnd()) {
        if (updateRow(it.value(), key, p))
            return Outcome::Updated;
        // The row went away or changed under us: ask the table itself.
        if (const auto id = lookUp(key)) {
            m_idByEan.insert(key, *id);
            if (updateRow(*id, key, p))
                return Outcome::Updated;
        }
        m_idByEan.remove(key);
    }
    insertRow(p);
    return Outcome::Inserted;
}

bool ProductTable::updateRow(qint32 currentId, const QString& key, const ProductRow& p) {
    QSqlQuery& q = m_update.query();
    bindColumns(q, p);
    q.bindValue(15, currentId);
    q.bindValue(16, key);
    execOrThrow(q);
    if (q.numRowsAffected() < 1)
        return false;
    m_idByEan.insert(key, p.id);
    return true;
}

void ProductTable::insertRow(const ProductRow& p) {
    QSqlQuery& q = m_insert.query();
    bindColumns(q, p);
    execOrThrow(q);
    const QString key = eanKey(p.ean);
    if (!m_idByEan.contains(key))
        m_idByEan.insert(key, p.id);
}

std::optional<qint32> ProductTable::lookUp(const QString& key) {
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    prepareOrThrow(q, kLookUp);
    q.bindValue(0, key);
    execOrThrow(q);
    if (q.next())
        return q.value(0).toInt();
    if (q.lastError().isValid())
        throw DbError::from(q.lastError());
    return std::nullopt;
}

} // namespace tarnvik::download
