/*
 * Declares, once for both roads, which column feeds each JSON member and in what form, and writes
 * the members from a row. A caller picks a table, has positionsIn look up the columns for its
 * road, and passes those positions to addMembers, which converts and adds the values in table
 * order. The lookup is separate from the writing, so positions can serve many rows of the same
 * query. The tables are the only state, and they do not change once built.
 */
#include "upload/sale_members.h"
#include "upload/record_fields.h"

namespace tarnvik::upload {

namespace {

// A member of both roads written the same way.
SaleMember both(const char* key, const char* column, As as) {
    return {QLatin1String(key), QLatin1String(column), as, as};
}

SaleMember member(const char* key, const char* column, As pass, As resend) {
    return {QLatin1String(key), QLatin1String(column), pass, resend};
}

// Gives the text of one value in the form `as`. Omitted and ChosenDate ignore `value`; they are
// the same two forms reads() leaves out, so a new form that needs no column has to be entered in
// both functions.
QString convert(const QVariant& value, As as, const QString& chosenDate) {
    switch (as) {
    case As::Omitted:
        return {};
    case As::Text:
        return asText(value);
    case As::AnsiText:
        return asAnsiText(value);
    case As::Integer:
        return asInteger(value);
    case As::Money:
        return asMoney(value);
    case As::GroupedMoney:
        return asGroupedMoney(value);
    case As::Quantity:
        return asQuantity(value);
    case As::GroupedQuantity:
        return asGroupedQuantity(value);
    case As::IsoDate:
        return asIsoDate(value);
    case As::ChosenDate:
        return chosenDate;
    }
    // The switch has no default, so a compiler that checks enum switches can point out a form
    // without a case.
    return {};
}

// True when the form takes its value from the row. Where it is false, positionsIn does not look
// for the column, so the row may lack it.
bool reads(As as) {
    return as != As::Omitted && as != As::ChosenDate;
}

} // namespace

// The re-send's side of the service reads integers where the pass sends
// text (NULL as "0"), amounts grouped by thousands, names and hostnames
// through the 8-bit code page, and the date chosen on the screen.
const std::vector<SaleMember>& saleMembers() {
    // Built at the first call and kept for the run, so the returned reference stays valid. The
    // last two arguments are the pass's form and the re-send's: a NULL CLIENTEID gives "" on the
    // pass and "0" on the re-send.
    static const std::vector<SaleMember> members{
        member("num_fat", "NUM_FAT", As::Text, As::Integer),
        member("dt_venda", "DATA", As::IsoDate, As::ChosenDate),
        member("cliente_id", "CLIENTEID", As::Text, As::Integer),
        member("cliente_cpf_cnpj", "CLIENTE_CPF", As::Text, As::AnsiText),
        member("cliente_nome", "CLIENTENOME", As::Text, As::AnsiText),
        member("qtde_itens", "QTDEITENS", As::Text, As::Integer),
        member("total_prod", "TOTALPRODUTOS", As::Money, As::GroupedMoney),
        member("total_desconto", "TOTALDESCONTO", As::Money, As::GroupedMoney),
        member("total_pagar", "TOTALPAGAR", As::Money, As::GroupedMoney),
        member("dinheiro_recebido", "DINHEIRORECEBIDO", As::Money, As::GroupedMoney),
        member("dinheiro", "DINHEIRO", As::Money, As::GroupedMoney),
        member("troco", "TROCO", As::Money, As::GroupedMoney),
        member("cartao", "CARTAO", As::Money, As::GroupedMoney),
        member("pix", "PIX", As::Money, As::GroupedMoney),
        member("vlr_duplicata", "DUPLICATA", As::Money, As::GroupedMoney),
        member("vendedor_id", "OPERADORID", As::Text, As::Integer),
        member("hostname", "HOSTNAME", As::Text, As::AnsiText),
        member("cliente_fidelidade", "CLIENTE_FIDELIDADE", As::Text, As::Omitted),
        member("cliente_telefone", "CLIENTE_TELEFONE", As::Text, As::Omitted),
        both("qtde_ICancelados", "QTDE_ICANCELADOS", As::Integer),
        both("situacao", "SITUACAO", As::Integer),
        both("motivoSituacao", "MOTIVO_SITUACAO", As::Text),
        member("operadorSituacao", "OPERADOR_SITUACAO", As::Text, As::Integer),
    };
    return members;
}

// The entry's "total" is the item's amount to pay (TOTALPAGAR), not its
// TOTAL column; the re-send's entry also names the terminal that sold it.
const std::vector<SaleMember>& itemMembers() {
    // HOSTNAME is omitted on the pass, so the pass's item rows need no such column; a re-send row
    // without it makes positionsIn throw.
    static const std::vector<SaleMember> members{
        both("prod_id", "PRODID", As::Text),
        member("prod_descr", "PRODDESCR", As::Text, As::AnsiText),
        member("prod_und", "UNIDADE", As::Text, As::AnsiText),
        member("qtde", "QTDE", As::Quantity, As::GroupedQuantity),
        member("preco_unit", "PVENDA", As::Money, As::GroupedMoney),
        member("desconto", "DESCONTO", As::Money, As::GroupedMoney),
        member("total", "TOTALPAGAR", As::Money, As::GroupedMoney),
        member("hostname", "HOSTNAME", As::Omitted, As::AnsiText),
        both("situacao", "SITUACAO", As::Integer),
        both("motivoSituacao", "MOTIVO_SITUACAO", As::Text),
        both("operadorSituacao", "OPERADOR_SITUACAO", As::Integer),
    };
    return members;
}

const std::vector<SaleMember>& cardMembers() {
    // Omitted throughout on the re-send: with that road positionsIn gives only -1 and addMembers
    // adds nothing.
    static const std::vector<SaleMember> members{
        member("num_fat", "NUM_FAT", As::Text, As::Omitted),
        member("cartao_id", "CARTAO_ID", As::Text, As::Omitted),
        member("vlr", "VALOR", As::Money, As::Omitted),
    };
    return members;
}

// One entry per member, omitted ones included, so that index i means the same member here and in
// addMembers. A missing column that the road reads throws here, before any member is written.
std::vector<int> positionsIn(const QSqlRecord& row, const std::vector<SaleMember>& members,
                             Road road) {
    std::vector<int> at;
    at.reserve(members.size());
    for (const SaleMember& m : members)
        at.push_back(reads(m.on(road)) ? columnIndex(row, m.column) : -1);
    return at;
}

// `at` must come from positionsIn with the same table and road, and from a row with the same
// column order; it is indexed without a check of its length.
void addMembers(JsonValue& object, const QSqlRecord& row, const std::vector<SaleMember>& members,
                Road road, const std::vector<int>& at, const QString& chosenDate) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        const As as = members[i].on(road);
        if (as == As::Omitted)
            continue;
        // On the re-send "dt_venda" has position -1: the value stays null and convert returns
        // `chosenDate` instead.
        const QVariant value = at[i] >= 0 ? row.value(at[i]) : QVariant();
        // Numbers go out as JSON strings too: an integer 3 is written as "3", in quotes.
        object.add(members[i].key, JsonValue::string(convert(value, as, chosenDate)));
    }
}

} // namespace tarnvik::upload
