/*
 * Seeds sales and withdrawals through the caller's SqlSeeder and reads back which of them ended up
 * marked. A sale is one row in each of vendas, vendaprodutos and vendascartao, tied together by
 * NUM_FAT, while a withdrawal is a single sangria row. Values go into the SQL as text without
 * escaping, so string arguments must be valid SQL literals. The readers return containers keyed by
 * number, so a comparison does not depend on row order.
 */
#pragma once
// Rows the POS front end would have written, for the upload tests.
#include "support/test_database.h"
#include <QSet>
#include <QString>
#include <QVariant>

namespace tarnvik::test {

// A plain pending sale with one item and one card payment.
inline void insertSimpleSale(SqlSeeder& db, int numFat, const QString& sincroniza = "0") {
    db.exec(QStringLiteral("insert into vendas (NUM_FAT, DATA, CLIENTEID, CLIENTENOME, QTDEITENS, "
                           "TOTALPRODUTOS, TOTALPAGAR, OPERADORID, HOSTNAME, SINCRONIZA) values "
                           "(%1, '2024-03-05', 12, 'Cliente %1', 1, 10.5, 10.5, 4, 'CAIXA-01', %2)")
                .arg(numFat)
                .arg(sincroniza));
    db.exec(QStringLiteral("insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, QTDE, "
                           "PVENDA, TOTALPAGAR, SITUACAO) values (%1, 55, 'Produto', 'UN', 1, "
                           "10.5, 10.5, 1)")
                .arg(numFat));
    // CONTROLE takes the sale number too, so sale 12 gets payment 12 and a second payment for it
    // needs another CONTROLE.
    db.exec(QStringLiteral("insert into vendascartao (CONTROLE, NUM_FAT, CARTAO_ID, VALOR) values "
                           "(%1, %1, 3, 10.5)")
                .arg(numFat));
}

// Pending sales `from` to `to`, as insertSimpleSale writes them, in one
// statement (a backlog of hundreds is seeded in one commit).
inline void insertSimpleSales(SqlSeeder& db, int from, int to) {
    // Both bounds are included: 1 to 3 writes three sales, and a `from` above `to` writes none.
    // The columns and values repeat insertSimpleSale's, so a change there belongs here too.
    db.exec(QStringLiteral(
                "execute block as declare n integer = %1; begin while (n <= %2) do begin "
                "insert into vendas (NUM_FAT, DATA, CLIENTEID, CLIENTENOME, QTDEITENS, "
                "TOTALPRODUTOS, TOTALPAGAR, OPERADORID, HOSTNAME, SINCRONIZA) values (:n, "
                "'2024-03-05', 12, 'Cliente ' || :n, 1, 10.5, 10.5, 4, 'CAIXA-01', 0); "
                "insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, QTDE, PVENDA, "
                "TOTALPAGAR, SITUACAO) values (:n, 55, 'Produto', 'UN', 1, 10.5, 10.5, 1); "
                "insert into vendascartao (CONTROLE, NUM_FAT, CARTAO_ID, VALOR) values (:n, :n, 3, "
                "10.5); n = n + 1; end end")
                .arg(from)
                .arg(to));
}

inline void insertWithdrawal(SqlSeeder& db, int id, const QString& valor = "50",
                             const QString& sincroniza = "0") {
    // The last arg() fills %2 and %3 in one pass, so a percent sign in `valor` is not taken for a
    // placeholder.
    db.exec(QStringLiteral("insert into sangria (ID, DATA, HORA, VALOR, OPERADORID, SUPERVISORID, "
                           "HOSTNAME, SINCRONIZA) values (%1, '2024-03-05', '14:07:09', %2, 4, 2, "
                           "'CAIXA-01', %3)")
                .arg(id)
                .arg(valor, sincroniza));
}

// NUM_FAT of every sale whose mark is 1, with its NUM_FAT_WEB.
inline QMap<int, QVariant> markedSales(SqlSeeder& db) {
    // The web number stays a QVariant so that a NULL can be told from 0.
    QMap<int, QVariant> marked;
    for (const QVariantList& row :
         db.rows("select NUM_FAT, NUM_FAT_WEB from vendas where sincroniza = 1"))
        marked.insert(row[0].toInt(), row[1]);
    return marked;
}

// IDs of the withdrawals whose mark is exactly 1; a NULL mark does not match.
inline QSet<int> markedWithdrawals(SqlSeeder& db) {
    QSet<int> ids;
    for (const QVariantList& row : db.rows("select ID from sangria where sincroniza = 1"))
        ids.insert(row[0].toInt());
    return ids;
}

} // namespace tarnvik::test
