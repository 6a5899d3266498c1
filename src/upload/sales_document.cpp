#include "upload/sales_document.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/record_fields.h"

namespace tarnvik {

using namespace upload;

namespace {

JsonValue str(const QString& s) {
    return JsonValue::string(s);
}

// One product entry from a row of vendaprodutos. The entry's "total" is the
// item's amount to pay (TOTALPAGAR), not its TOTAL column.
JsonValue productEntry(const QSqlRecord& item) {
    JsonValue e = JsonValue::object();
    e.add("prod_id", str(asText(field(item, "PRODID"))));
    e.add("prod_descr", str(asText(field(item, "PRODDESCR"))));
    e.add("prod_und", str(asText(field(item, "UNIDADE"))));
    e.add("qtde", str(asQuantity(field(item, "QTDE"))));
    e.add("preco_unit", str(asMoney(field(item, "PVENDA"))));
    e.add("desconto", str(asMoney(field(item, "DESCONTO"))));
    e.add("total", str(asMoney(field(item, "TOTALPAGAR"))));
    e.add("situacao", str(asInteger(field(item, "SITUACAO"))));
    e.add("motivoSituacao", str(asText(field(item, "MOTIVO_SITUACAO"))));
    e.add("operadorSituacao", str(asInteger(field(item, "OPERADOR_SITUACAO"))));
    return e;
}

JsonValue cardPaymentEntry(const QSqlRecord& card) {
    JsonValue e = JsonValue::object();
    e.add("num_fat", str(asText(field(card, "NUM_FAT"))));
    e.add("cartao_id", str(asText(field(card, "CARTAO_ID"))));
    e.add("vlr", str(asMoney(field(card, "VALOR"))));
    return e;
}

} // namespace

std::optional<JsonValue> PendingSaleReads::document(int numFat, const BranchRecord& branch) {
    enum Read { kSaleRow, kSaleItems, kSaleCards };
    if (!m_reads)
        m_reads.emplace(m_database, QStringList{sql::kPendingSaleByNumFat, sql::kSaleItems,
                                                sql::kSaleCardPayments});
    PreparedReads& reads = *m_reads;
    reads.begin();
    const QList<QSqlRecord> sale = reads.rows(kSaleRow, {numFat});
    if (sale.isEmpty()) {
        reads.commit();
        return std::nullopt;
    }
    const QList<QSqlRecord> items = reads.rows(kSaleItems, {numFat});
    const QList<QSqlRecord> cards = reads.rows(kSaleCards, {numFat});
    reads.commit();
    return buildSaleDocument(sale.first(), branch, items, cards);
}

JsonValue buildSaleDocument(const QSqlRecord& sale, const BranchRecord& branch,
                            const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards) {
    JsonValue venda = JsonValue::object();
    JsonValue produtos = JsonValue::array();
    JsonValue cartoes = JsonValue::array();

    const QString dtVenda = asIsoDate(field(sale, "DATA"));

    venda.add("franquia", str(asText(branch.value("FRANQUIA"))));
    venda.add("filial_id", str(asText(branch.value("ID"))));
    venda.add("num_fat", str(asText(field(sale, "NUM_FAT"))));
    venda.add("dt_venda", str(dtVenda));
    venda.add("cliente_id", str(asText(field(sale, "CLIENTEID"))));
    venda.add("cliente_cpf_cnpj", str(asText(field(sale, "CLIENTE_CPF"))));
    venda.add("cliente_nome", str(asText(field(sale, "CLIENTENOME"))));
    venda.add("qtde_itens", str(asText(field(sale, "QTDEITENS"))));
    venda.add("total_prod", str(asMoney(field(sale, "TOTALPRODUTOS"))));
    venda.add("total_desconto", str(asMoney(field(sale, "TOTALDESCONTO"))));
    venda.add("total_pagar", str(asMoney(field(sale, "TOTALPAGAR"))));
    venda.add("dinheiro_recebido", str(asMoney(field(sale, "DINHEIRORECEBIDO"))));
    venda.add("dinheiro", str(asMoney(field(sale, "DINHEIRO"))));
    venda.add("troco", str(asMoney(field(sale, "TROCO"))));
    venda.add("cartao", str(asMoney(field(sale, "CARTAO"))));
    venda.add("pix", str(asMoney(field(sale, "PIX"))));
    venda.add("vlr_duplicata", str(asMoney(field(sale, "DUPLICATA"))));
    venda.add("vendedor_id", str(asText(field(sale, "OPERADORID"))));
    venda.add("hostname", str(asText(field(sale, "HOSTNAME"))));
    venda.add("cliente_fidelidade", str(asText(field(sale, "CLIENTE_FIDELIDADE"))));
    venda.add("cliente_telefone", str(asText(field(sale, "CLIENTE_TELEFONE"))));
    venda.add("qtde_ICancelados", str(asInteger(field(sale, "QTDE_ICANCELADOS"))));
    venda.add("situacao", str(asInteger(field(sale, "SITUACAO"))));
    venda.add("motivoSituacao", str(asText(field(sale, "MOTIVO_SITUACAO"))));
    venda.add("operadorSituacao", str(asText(field(sale, "OPERADOR_SITUACAO"))));

    for (const QSqlRecord& item : items)
        produtos.append(productEntry(item));
    for (const QSqlRecord& card : cards)
        cartoes.append(cardPaymentEntry(card));

    venda.add("produtos", std::move(produtos));
    venda.add("vendascartao", std::move(cartoes));

    JsonValue document = JsonValue::array();
    document.append(std::move(venda));
    return document;
}

} // namespace tarnvik
