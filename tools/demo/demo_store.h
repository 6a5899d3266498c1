#pragma once
// What the demo franchise web service has received: sales and withdrawals,
// keyed as the franchise keys them, with the acknowledgements the terminals
// read back. Safe to use from the server's worker threads at once.
#include <nlohmann/json.hpp>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnvik::demo {

// Objects keep their members in the order written, as the franchise sends them.
using json = nlohmann::ordered_json;

// A request body the service cannot take (not the JSON shape of its route).
// Answered with status 400 and the message.
class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct StoredSale {
    std::string franquia, filialId, numFat; // the key (numbers normalised)
    long long numFatWeb = 0;
    std::string dtVenda, hostname, vendedorId, clienteNome, totalPagar;
    std::size_t items = 0, cardPayments = 0;
    int timesReceived = 0;
    std::string firstReceived, lastReceived;
};

struct StoredWithdrawal {
    std::string franquia, filialId, id; // the key
    std::string data, horario, valor, hostname, operadorId, supervisorId;
    int timesReceived = 0;
    std::string firstReceived, lastReceived;
};

// A delete request a terminal sent before a re-send, with what it removed.
struct StoredDeletion {
    std::string when;
    std::string what; // "vendas" or "sangrias"
    std::string franquia, filialId, hostname, date;
    std::string operadorId; // sales only
    std::size_t removed = 0;
};

class DemoStore {
  public:
    explicit DemoStore(long long firstWebNumber = 50001);

    // Body of "delphi/vendaspdv/": an array of sale objects. Answers
    // {"vendas_recebidas":[{"num_fat":..., "num_fat_web":...}]} for every
    // sale taken; a sale sent again keeps the number it got the first time.
    // Elements that are not sale objects are listed under "vendas_recusadas".
    json receiveSales(const json& body);

    // Body of "delphi/sangriaspdv/": an array of withdrawal objects. Answers
    // {"sangrias_recebidas":[{"id":...}]}.
    json receiveWithdrawals(const json& body);

    // Body of "delphi/deletevendashostname": deletes the sales of one
    // terminal, operator and day. Answers {"retorno":true,"apagadas":n}.
    json deleteSales(const json& body);

    // Body of "delphi/sangriaspdvDel": deletes the withdrawals of one
    // terminal and day. Answers {"apagou":true,"apagadas":n}.
    json deleteWithdrawals(const json& body);

    // {"vendas":[...],"sangrias":[...],"exclusoes":[...]} in arrival order,
    // for the page and scripts.
    json received() const;

    std::vector<StoredSale> sales() const;
    std::vector<StoredWithdrawal> withdrawals() const;
    std::vector<StoredDeletion> deletions() const;

  private:
    mutable std::mutex m_mutex;
    long long m_nextWebNumber;
    std::vector<StoredSale> m_sales;
    std::vector<StoredWithdrawal> m_withdrawals;
    std::vector<StoredDeletion> m_deletions;
};

// The text of a JSON value as the franchise compares it: a string's content
// trimmed, a number as written, "" for null, a missing key or a container.
std::string valueText(const json& object, const char* key);

} // namespace tarnvik::demo
