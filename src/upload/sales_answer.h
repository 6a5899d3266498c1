#pragma once
// What the web service's answer to one sales request acknowledges, read
// without touching the database: the sales upload then marks what it lists.
#include "web/json_value.h"
#include <QString>
#include <optional>
#include <vector>

namespace tarnvik::upload {

// One element of "vendas_recebidas". The numbers go to INTEGER columns, so
// they are checked here and given as the plain decimal text of the number.
struct AcknowledgedSale {
    QString numFat;     // "num_fat": the store's sale number
    QString numFatWeb;  // "num_fat_web": the number the service gave the sale
    QString numFatText; // "num_fat" as the service wrote it, for the log
};

struct SalesAnswer {
    // The elements read, in order, up to the first that could not be read.
    std::vector<AcknowledgedSale> sales;
    // Why the answer (or an element of it) could not be read; the elements
    // before the faulty one are in `sales` and stand.
    std::optional<QString> error;
};

// The answer's text as JSON: blanks and controls around it are no fault;
// nullopt for an answer of blanks alone or one that is not JSON.
std::optional<JsonValue> parseSalesAnswer(const QString& answer);

// An answer that is blank or not JSON acknowledges nothing and is no error
// (the sale simply stays pending). Any other answer must be an object whose
// "vendas_recebidas" is a list of objects, each with "num_fat_web" and
// "num_fat" as whole numbers (a JSON number or a string of digits).
SalesAnswer readSalesAnswer(const QString& answer);
// The same for an answer already parsed as JSON.
SalesAnswer readSalesAnswer(const JsonValue& parsed);

// What an answer means for the one sale its request carried: that sale's
// acknowledgement (its first element naming it), and the "num_fat" texts of
// every other element, which name sales this request did not carry and are
// only logged.
struct OwnAcknowledgement {
    std::optional<AcknowledgedSale> own;
    std::vector<QString> othersNamed;
};

OwnAcknowledgement acknowledgementFor(const SalesAnswer& answer, const QString& numFat);

} // namespace tarnvik::upload
