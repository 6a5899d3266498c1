/*
 * Keeps in memory what terminals send: sales, withdrawals and a record of deletions. Incoming
 * lists are walked entry by entry; fields are reduced to trimmed text, numbers used as keys lose
 * their leading zeros, and an entry either updates the row with the same franchise, branch and
 * number or adds a new one. A body of the wrong shape throws BadRequest before anything changes,
 * while a bad entry is only listed as refused. One mutex guards the lists and the web number
 * counter, and readers get copies.
 */
#include "demo/demo_store.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace tarnvik::demo {

using json = nlohmann::ordered_json;

namespace {

std::string trimmed(const std::string& s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    // Strips spaces, tabs, line breaks and other control characters. Without the cast, a platform
    // with signed char would see the bytes of a letter such as "ã" as negative and cut them off
    // too.
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20)
        --end;
    return s.substr(begin, end - begin);
}

// Terminals send numbers as text, some as "7" and some as "007"; the
// franchise keys on the number.
std::string keyNumber(const std::string& text) {
    const std::string t = trimmed(text);
    // The empty test is needed because all_of is true for an empty range, and a missing number
    // would otherwise become "0". Text with any other character is returned as it is, so "A07"
    // stays "A07".
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return t;
    // "007" becomes "7" and "000" becomes "0". Working on text means that a long number cannot
    // overflow.
    const std::size_t firstNonZero = t.find_first_not_of('0');
    return firstNonZero == std::string::npos ? "0" : t.substr(firstNonZero);
}

std::string nowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

// Gives 0 when the key is absent or holds something other than a list.
std::size_t arraySize(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? it->size() : 0;
}

// The callers index the body by position and report its size, which only makes sense for a list.
const json& requireArray(const json& body, const char* what) {
    if (!body.is_array())
        throw BadRequest(std::string("o corpo deve ser uma lista JSON de ") + what);
    return body;
}

const json& requireObject(const json& body) {
    if (!body.is_object())
        throw BadRequest("o corpo deve ser um objeto JSON");
    return body;
}

// Refuses only an absent key. A key present with null or blank text gives empty text, which in a
// deletion matches only rows where that field is empty as well.
std::string requireText(const json& body, const char* key) {
    if (!body.contains(key))
        throw BadRequest(std::string("campo ausente: ") + key);
    return valueText(body, key);
}

} // namespace

// Lets callers treat 7 and "7" alike. Null, lists and nested objects give empty text, the same as
// an absent key, and so does an object argument that is not a JSON object.
std::string valueText(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return trimmed(it->get<std::string>());
    // dump() writes the parsed value, not the characters sent: 12.50 comes out as "12.5".
    if (it->is_number() || it->is_boolean())
        return it->dump();
    return {};
}

DemoStore::DemoStore(long long firstWebNumber) : m_nextWebNumber(firstWebNumber) {}

json DemoStore::receiveSales(const json& body) {
    requireArray(body, "vendas");
    json accepted = json::array();
    json refused = json::array();
    // Taken once, so all rows of a batch carry the same time.
    const std::string now = nowText();

    // Held for the whole batch, so that search and insertion are one step. Otherwise two requests
    // carrying the same new sale could both miss it and store it twice.
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < body.size(); ++i) {
        const json& sale = body[i];
        const std::string numFat = valueText(sale, "num_fat");
        // An entry without a number can only be named by its position, counted from 0. The rest of
        // the batch is still stored.
        if (!sale.is_object() || numFat.empty()) {
            refused.push_back({{"indice", i}, {"motivo", "venda sem num_fat"}});
            continue;
        }
        const std::string franquia = valueText(sale, "franquia");
        const std::string filialId = keyNumber(valueText(sale, "filial_id"));
        const std::string key = keyNumber(numFat);
        // Compares normalised numbers, so "007" and "7" from the same franchise and branch are one
        // sale.
        auto it = std::find_if(m_sales.begin(), m_sales.end(), [&](const StoredSale& s) {
            return s.franquia == franquia && s.filialId == filialId && s.numFat == key;
        });
        if (it == m_sales.end()) {
            StoredSale fresh;
            fresh.franquia = franquia;
            fresh.filialId = filialId;
            fresh.numFat = key;
            // Used up only by new rows, and the counter does not go back after a deletion, so a
            // sale deleted and sent again gets a higher number.
            fresh.numFatWeb = m_nextWebNumber++;
            fresh.firstReceived = now;
            m_sales.push_back(fresh);
            // push_back may move the rows to new storage, which makes the old iterator unusable,
            // so it is taken again.
            it = std::prev(m_sales.end());
        }
        // A sale sent again (its acknowledgement was lost, or it was re-sent
        // on purpose) keeps its web number; its contents are the latest sent.
        it->dtVenda = valueText(sale, "dt_venda");
        it->hostname = valueText(sale, "hostname");
        it->vendedorId = keyNumber(valueText(sale, "vendedor_id"));
        it->clienteNome = valueText(sale, "cliente_nome");
        it->totalPagar = valueText(sale, "total_pagar");
        // Only the number of products and card payments is kept, not their contents.
        it->items = arraySize(sale, "produtos");
        it->cardPayments = arraySize(sale, "vendascartao");
        // Runs for new and known rows alike, so the first arrival is counted too.
        it->timesReceived += 1;
        it->lastReceived = now;
        // Echoes the number as the terminal wrote it, apart from surrounding blanks: "007" is
        // acknowledged as "007", though it is stored as "7". A sale listed twice in one batch is
        // acknowledged twice with the same web number.
        accepted.push_back({{"num_fat", numFat}, {"num_fat_web", it->numFatWeb}});
    }
    json answer = {{"vendas_recebidas", accepted}};
    // The list of accepted sales is in the answer even when empty; the refused one appears only
    // when it has entries.
    if (!refused.empty())
        answer["vendas_recusadas"] = refused;
    return answer;
}

// Follows the same steps as receiveSales, under the same lock, but gives out no web number.
json DemoStore::receiveWithdrawals(const json& body) {
    requireArray(body, "sangrias");
    json accepted = json::array();
    json refused = json::array();
    const std::string now = nowText();

    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < body.size(); ++i) {
        const json& withdrawal = body[i];
        const std::string idText = valueText(withdrawal, "id");
        const std::string id = keyNumber(idText);
        // Stricter than for sales: the id must be all digits, whereas num_fat may contain letters.
        // The empty test is again needed because all_of accepts empty text.
        if (!withdrawal.is_object() || id.empty() ||
            !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            refused.push_back({{"indice", i}, {"motivo", "sangria sem id numérico"}});
            continue;
        }
        const std::string franquia = valueText(withdrawal, "franquia");
        const std::string filialId = keyNumber(valueText(withdrawal, "filial_id"));
        auto it = std::find_if(
            m_withdrawals.begin(), m_withdrawals.end(), [&](const StoredWithdrawal& w) {
                return w.franquia == franquia && w.filialId == filialId && w.id == id;
            });
        if (it == m_withdrawals.end()) {
            StoredWithdrawal fresh;
            fresh.franquia = franquia;
            fresh.filialId = filialId;
            fresh.id = id;
            fresh.firstReceived = now;
            m_withdrawals.push_back(fresh);
            it = std::prev(m_withdrawals.end());
        }
        // A repeated withdrawal overwrites these fields with the latest values and keeps its first
        // reception time.
        it->data = valueText(withdrawal, "data");
        it->horario = valueText(withdrawal, "horario");
        it->valor = valueText(withdrawal, "valor");
        it->hostname = valueText(withdrawal, "hostname");
        it->operadorId = keyNumber(valueText(withdrawal, "operadorid"));
        it->supervisorId = keyNumber(valueText(withdrawal, "supervisorid"));
        it->timesReceived += 1;
        it->lastReceived = now;
        // Returns the id with its leading zeros, as the terminal sent it.
        accepted.push_back({{"id", idText}});
    }
    json answer = {{"sangrias_recebidas", accepted}};
    if (!refused.empty())
        answer["sangrias_recusadas"] = refused;
    return answer;
}

json DemoStore::deleteSales(const json& body) {
    requireObject(body);
    // All fields are read before the lock and the deletion, so an absent one is refused with
    // nothing removed.
    const std::string franquia = requireText(body, "franquia");
    const std::string filialId = keyNumber(requireText(body, "filial_id"));
    const std::string hostname = requireText(body, "hostname");
    const std::string dtVenda = requireText(body, "dt_venda");
    const std::string operador = keyNumber(requireText(body, "operadorid"));

    std::lock_guard lock(m_mutex);
    // All five fields must match. The date is compared as text, so it has to be written the way
    // the sale sent it, while "07" and "7" count as the same operator.
    const auto removed = std::erase_if(m_sales, [&](const StoredSale& s) {
        return s.franquia == franquia && s.filialId == filialId && s.hostname == hostname &&
               s.dtVenda == dtVenda && s.vendedorId == operador;
    });
    // Recorded even when nothing matched, with a count of 0.
    m_deletions.push_back(
        {nowText(), "vendas", franquia, filialId, hostname, dtVenda, operador, removed});
    return {{"retorno", true}, {"apagadas", removed}};
}

json DemoStore::deleteWithdrawals(const json& body) {
    requireObject(body);
    const std::string franquia = requireText(body, "franquia");
    const std::string filialId = keyNumber(requireText(body, "filial_id"));
    const std::string hostname = requireText(body, "hostname");
    const std::string data = requireText(body, "data");

    std::lock_guard lock(m_mutex);
    // Matches without an operator, so it removes the withdrawals of all operators on that host and
    // date.
    const auto removed = std::erase_if(m_withdrawals, [&](const StoredWithdrawal& w) {
        return w.franquia == franquia && w.filialId == filialId && w.hostname == hostname &&
               w.data == data;
    });
    // The empty braces leave the operator blank in the record.
    m_deletions.push_back({nowText(), "sangrias", franquia, filialId, hostname, data, {}, removed});
    return {{"apagou", true}, {"apagadas", removed}};
}

json DemoStore::received() const {
    json sales = json::array();
    json withdrawals = json::array();
    // One lock covers all three lists, so the result shows them at a single moment.
    std::lock_guard lock(m_mutex);
    for (const StoredSale& s : m_sales)
        sales.push_back({{"franquia", s.franquia},
                         {"filial_id", s.filialId},
                         {"num_fat", s.numFat},
                         {"num_fat_web", s.numFatWeb},
                         {"dt_venda", s.dtVenda},
                         {"hostname", s.hostname},
                         {"vendedor_id", s.vendedorId},
                         {"cliente_nome", s.clienteNome},
                         {"total_pagar", s.totalPagar},
                         {"itens", s.items},
                         {"cartoes", s.cardPayments},
                         {"recebida_vezes", s.timesReceived},
                         {"primeira_recepcao", s.firstReceived},
                         {"ultima_recepcao", s.lastReceived}});
    for (const StoredWithdrawal& w : m_withdrawals)
        withdrawals.push_back({{"franquia", w.franquia},
                               {"filial_id", w.filialId},
                               {"id", w.id},
                               {"data", w.data},
                               {"horario", w.horario},
                               {"valor", w.valor},
                               {"hostname", w.hostname},
                               {"operadorid", w.operadorId},
                               {"supervisorid", w.supervisorId},
                               {"recebida_vezes", w.timesReceived},
                               {"primeira_recepcao", w.firstReceived},
                               {"ultima_recepcao", w.lastReceived}});
    json deletions = json::array();
    for (const StoredDeletion& d : m_deletions)
        deletions.push_back({{"quando", d.when},
                             {"o_que", d.what},
                             {"franquia", d.franquia},
                             {"filial_id", d.filialId},
                             {"hostname", d.hostname},
                             {"data", d.date},
                             {"operadorid", d.operadorId},
                             {"apagadas", d.removed}});
    return {{"vendas", sales}, {"sangrias", withdrawals}, {"exclusoes", deletions}};
}

// The copy is made before the lock is released. A reference would let the caller read rows while
// another request adds or erases them.
std::vector<StoredSale> DemoStore::sales() const {
    std::lock_guard lock(m_mutex);
    return m_sales;
}

std::vector<StoredWithdrawal> DemoStore::withdrawals() const {
    std::lock_guard lock(m_mutex);
    return m_withdrawals;
}

std::vector<StoredDeletion> DemoStore::deletions() const {
    std::lock_guard lock(m_mutex);
    return m_deletions;
}

} // namespace tarnvik::demo
