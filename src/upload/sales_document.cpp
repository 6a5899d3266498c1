#include "upload/sales_document.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/record_fields.h"

namespace tarnvik {

using namespace upload;

namespace {

// How a column's value is written in the document.
enum class As { Text, Money, Quantity, Integer, IsoDate };

struct Entry {
    QString key;    // the document's member
    QString column; // the row's column, any letter case
    As as;
};

QString convert(const QVariant& value, As as) {
    switch (as) {
    case As::Text:
        return asText(value);
    case As::Money:
        return asMoney(value);
    case As::Quantity:
        return asQuantity(value);
    case As::Integer:
        return asInteger(value);
    case As::IsoDate:
        return asIsoDate(value);
    }
    return {};
}

// The members of the sale object after "franquia" and "filial_id", in order.
const std::vector<Entry>& saleEntries() {
    static const std::vector<Entry> entries{
        {QStringLiteral("num_fat"), QStringLiteral("NUM_FAT"), As::Text},
        {QStringLiteral("dt_venda"), QStringLiteral("DATA"), As::IsoDate},
        {QStringLiteral("cliente_id"), QStringLiteral("CLIENTEID"), As::Text},
        {QStringLiteral("cliente_cpf_cnpj"), QStringLiteral("CLIENTE_CPF"), As::Text},
        {QStringLiteral("cliente_nome"), QStringLiteral("CLIENTENOME"), As::Text},
        {QStringLiteral("qtde_itens"), QStringLiteral("QTDEITENS"), As::Text},
        {QStringLiteral("total_prod"), QStringLiteral("TOTALPRODUTOS"), As::Money},
        {QStringLiteral("total_desconto"), QStringLiteral("TOTALDESCONTO"), As::Money},
        {QStringLiteral("total_pagar"), QStringLiteral("TOTALPAGAR"), As::Money},
        {QStringLiteral("dinheiro_recebido"), QStringLiteral("DINHEIRORECEBIDO"), As::Money},
        {QStringLiteral("dinheiro"), QStringLiteral("DINHEIRO"), As::Money},
        {QStringLiteral("troco"), QStringLiteral("TROCO"), As::Money},
        {QStringLiteral("cartao"), QStringLiteral("CARTAO"), As::Money},
        {QStringLiteral("pix"), QStringLiteral("PIX"), As::Money},
        {QStringLiteral("vlr_duplicata"), QStringLiteral("DUPLICATA"), As::Money},
        {QStringLiteral("vendedor_id"), QStringLiteral("OPERADORID"), As::Text},
        {QStringLiteral("hostname"), QStringLiteral("HOSTNAME"), As::Text},
        {QStringLiteral("cliente_fidelidade"), QStringLiteral("CLIENTE_FIDELIDADE"), As::Text},
        {QStringLiteral("cliente_telefone"), QStringLiteral("CLIENTE_TELEFONE"), As::Text},
        {QStringLiteral("qtde_ICancelados"), QStringLiteral("QTDE_ICANCELADOS"), As::Integer},
        {QStringLiteral("situacao"), QStringLiteral("SITUACAO"), As::Integer},
        {QStringLiteral("motivoSituacao"), QStringLiteral("MOTIVO_SITUACAO"), As::Text},
        {QStringLiteral("operadorSituacao"), QStringLiteral("OPERADOR_SITUACAO"), As::Text},
    };
    return entries;
}

// One product entry from a row of vendaprodutos. The entry's "total" is the
// item's amount to pay (TOTALPAGAR), not its TOTAL column.
const std::vector<Entry>& productEntries() {
    static const std::vector<Entry> entries{
        {QStringLiteral("prod_id"), QStringLiteral("PRODID"), As::Text},
        {QStringLiteral("prod_descr"), QStringLiteral("PRODDESCR"), As::Text},
        {QStringLiteral("prod_und"), QStringLiteral("UNIDADE"), As::Text},
        {QStringLiteral("qtde"), QStringLiteral("QTDE"), As::Quantity},
        {QStringLiteral("preco_unit"), QStringLiteral("PVENDA"), As::Money},
        {QStringLiteral("desconto"), QStringLiteral("DESCONTO"), As::Money},
        {QStringLiteral("total"), QStringLiteral("TOTALPAGAR"), As::Money},
        {QStringLiteral("situacao"), QStringLiteral("SITUACAO"), As::Integer},
        {QStringLiteral("motivoSituacao"), QStringLiteral("MOTIVO_SITUACAO"), As::Text},
        {QStringLiteral("operadorSituacao"), QStringLiteral("OPERADOR_SITUACAO"), As::Integer},
    };
    return entries;
}

const std::vector<Entry>& cardPaymentEntries() {
    static const std::vector<Entry> entries{
        {QStringLiteral("num_fat"), QStringLiteral("NUM_FAT"), As::Text},
        {QStringLiteral("cartao_id"), QStringLiteral("CARTAO_ID"), As::Text},
        {QStringLiteral("vlr"), QStringLiteral("VALOR"), As::Money},
    };
    return entries;
}

// Where each entry's column stands in rows of one shape. A column the row
// lacks fails here, naming itself.
std::vector<int> positionsIn(const QSqlRecord& row, const std::vector<Entry>& entries) {
    std::vector<int> at;
    at.reserve(entries.size());
    for (const Entry& e : entries)
        at.push_back(columnIndex(row, e.column));
    return at;
}

// The entries' members of `row` appended to `object`.
void addMembers(JsonValue& object, const QSqlRecord& row, const std::vector<Entry>& entries,
                const std::vector<int>& at) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        object.add(entries[i].key, JsonValue::string(convert(row.value(at[i]), entries[i].as)));
}

// The positions of a statement's columns, found at its first row and kept:
// every row of a prepared statement has the same shape.
const std::vector<int>& kept(std::optional<std::vector<int>>& cache, const QSqlRecord& row,
                             const std::vector<Entry>& entries) {
    if (!cache)
        cache = positionsIn(row, entries);
    return *cache;
}

} // namespace

// The document, with the positions of each table's columns given (or found
// for each row where `layout` keeps none).
JsonValue buildSaleDocument(const QSqlRecord& sale, const BranchRecord& branch,
                            const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards,
                            SaleDocumentLayout* layout) {
    SaleDocumentLayout own;
    SaleDocumentLayout& l = layout ? *layout : own;
    JsonValue venda = JsonValue::object();
    venda.reserve(saleEntries().size() + 4);
    venda.add(QStringLiteral("franquia"), JsonValue::string(asText(branch.value("FRANQUIA"))));
    venda.add(QStringLiteral("filial_id"), JsonValue::string(asText(branch.value("ID"))));
    addMembers(venda, sale, saleEntries(), kept(l.sale, sale, saleEntries()));

    JsonValue produtos = JsonValue::array();
    for (const QSqlRecord& item : items) {
        JsonValue e = JsonValue::object();
        e.reserve(productEntries().size());
        addMembers(e, item, productEntries(), kept(l.item, item, productEntries()));
        if (!layout)
            l.item.reset();
        produtos.append(std::move(e));
    }
    JsonValue cartoes = JsonValue::array();
    for (const QSqlRecord& card : cards) {
        JsonValue e = JsonValue::object();
        e.reserve(cardPaymentEntries().size());
        addMembers(e, card, cardPaymentEntries(), kept(l.card, card, cardPaymentEntries()));
        if (!layout)
            l.card.reset();
        cartoes.append(std::move(e));
    }
    venda.add(QStringLiteral("produtos"), std::move(produtos));
    venda.add(QStringLiteral("vendascartao"), std::move(cartoes));

    JsonValue document = JsonValue::array();
    document.append(std::move(venda));
    return document;
}

JsonValue buildSaleDocument(const QSqlRecord& sale, const BranchRecord& branch,
                            const QList<QSqlRecord>& items, const QList<QSqlRecord>& cards) {
    return buildSaleDocument(sale, branch, items, cards, nullptr);
}

} // namespace tarnvik
