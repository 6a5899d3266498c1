#pragma once
// The sales document: one pending sale, its items and its card payments, as
// the JSON array of one sale object that the web service expects.
#include "data/branch_record.h"
#include "data/json_value.h"
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <memory>

namespace tarnvik {

// The item and card payment queries of one sale (qryVendasProdutosSincroniza,
// qryVendaCartao). The upload prepares them for each sale: the driver keeps a
// reused SELECT in one snapshot, which would miss items committed meanwhile.
class SaleDetailQueries {
  public:
    explicit SaleDetailQueries(QSqlDatabase db); // throws DbError
    QSqlQuery& items() { return m_items; }
    QSqlQuery& cardPayments() { return m_cards; }

  private:
    QSqlQuery m_items;
    QSqlQuery m_cards;
};

// CarregarVendasParaSincronizar: "SELECT * FROM vendas WHERE sincroniza = 0",
// executed and positioned before its first row. Throws DbError.
QSqlQuery CarregarVendasParaSincronizar(QSqlDatabase db);

// MontarJSONVendas: the document of the sale in `sale` (a row of vendas)
// with its rows of vendaprodutos and vendasCartao. Throws JsonError (a
// missing column names itself).
JsonValue MontarJSONVendas(const QSqlRecord& sale, const BranchRecord& branch,
                           const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards);

// The same, its items and card payments read with `details`. Throws DbError
// or JsonError.
JsonValue MontarJSONVendas(const QSqlRecord& sale, const BranchRecord& branch,
                           SaleDetailQueries& details);

} // namespace tarnvik
