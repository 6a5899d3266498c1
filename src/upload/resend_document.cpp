#include "upload/resend_document.h"
#include "data/cp1252.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/record_fields.h"
#include <QSqlQuery>

namespace tarnvik {

using namespace upload;

namespace {

JsonValue str(const QString& s) {
    return JsonValue::string(s);
}

// One product entry from a row of vendaprodutos; "total" is the item's
// amount to pay, and the entry names the terminal that sold it.
JsonValue productEntry(const QSqlRecord& item) {
    JsonValue e = JsonValue::object();
    e.add("prod_id", str(asText(field(item, "PRODID"))));
    e.add("prod_descr", str(asAnsiText(field(item, "PRODDESCR"))));
    e.add("prod_und", str(asAnsiText(field(item, "UNIDADE"))));
    e.add("qtde", str(asGroupedQuantity(field(item, "QTDE"))));
    e.add("preco_unit", str(asGroupedMoney(field(item, "PVENDA"))));
    e.add("desconto", str(asGroupedMoney(field(item, "DESCONTO"))));
    e.add("total", str(asGroupedMoney(field(item, "TOTALPAGAR"))));
    e.add("hostname", str(asAnsiText(field(item, "HOSTNAME"))));
    e.add("situacao", str(asInteger(field(item, "SITUACAO"))));
    e.add("motivoSituacao", str(asText(field(item, "MOTIVO_SITUACAO"))));
    e.add("operadorSituacao", str(asInteger(field(item, "OPERADOR_SITUACAO"))));
    return e;
}

} // namespace

JsonValue buildResendDocument(QSqlDatabase db, const QSqlRecord& sale, const BranchRecord& branch,
                              const QString& dtVenda) {
    JsonValue venda = JsonValue::object();
    venda.add("franquia", str(cp1252::roundTrip(branch.franquia())));
    venda.add("filial_id", str(QString::number(branch.id())));
    venda.add("num_fat", str(asInteger(field(sale, "NUM_FAT"))));
    venda.add("dt_venda", str(dtVenda));
    venda.add("cliente_id", str(asInteger(field(sale, "CLIENTEID"))));
    venda.add("cliente_cpf_cnpj", str(asAnsiText(field(sale, "CLIENTE_CPF"))));
    venda.add("cliente_nome", str(asAnsiText(field(sale, "CLIENTENOME"))));
    venda.add("qtde_itens", str(asInteger(field(sale, "QTDEITENS"))));
    venda.add("total_prod", str(asGroupedMoney(field(sale, "TOTALPRODUTOS"))));
    venda.add("total_desconto", str(asGroupedMoney(field(sale, "TOTALDESCONTO"))));
    venda.add("total_pagar", str(asGroupedMoney(field(sale, "TOTALPAGAR"))));
    venda.add("dinheiro_recebido", str(asGroupedMoney(field(sale, "DINHEIRORECEBIDO"))));
    venda.add("dinheiro", str(asGroupedMoney(field(sale, "DINHEIRO"))));
    venda.add("troco", str(asGroupedMoney(field(sale, "TROCO"))));
    venda.add("cartao", str(asGroupedMoney(field(sale, "CARTAO"))));
    venda.add("pix", str(asGroupedMoney(field(sale, "PIX"))));
    venda.add("vlr_duplicata", str(asGroupedMoney(field(sale, "DUPLICATA"))));
    venda.add("vendedor_id", str(asInteger(field(sale, "OPERADORID"))));
    venda.add("hostname", str(asAnsiText(field(sale, "HOSTNAME"))));
    venda.add("qtde_ICancelados", str(asInteger(field(sale, "QTDE_ICANCELADOS"))));
    venda.add("situacao", str(asInteger(field(sale, "SITUACAO"))));
    venda.add("motivoSituacao", str(asText(field(sale, "MOTIVO_SITUACAO"))));
    venda.add("operadorSituacao", str(asInteger(field(sale, "OPERADOR_SITUACAO"))));

    JsonValue produtos = JsonValue::array();
    // A NULL sale number matches no item ("num_fat = NULL" is never true);
    // the query is not run, as the driver would bind 0 in its place.
    const QVariant numFat = field(sale, "NUM_FAT");
    if (!numFat.isNull()) {
        QSqlQuery items(db);
        items.setForwardOnly(true);
        prepareOrThrow(items, sql::kResendSaleItems);
        items.bindValue(0, numFat.toInt());
        execOrThrow(items);
        while (items.next()) {
            produtos.append(productEntry(items.record()));
        }
        if (items.lastError().isValid())
            throw DbError::from(items.lastError());
    }
    venda.add("produtos", std::move(produtos));

    JsonValue document = JsonValue::array();
    document.append(std::move(venda));
    return document;
}

} // namespace tarnvik
