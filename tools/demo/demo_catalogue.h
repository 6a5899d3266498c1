#pragma once
// The demo franchise's master data: a grocery catalogue and a client list,
// generated from a fixed seed so that every run (and every branch asking
// again) gets the same rows. Values take the forms the terminal's download
// reads: prices as JSON numbers with a decimal point, dates of birth as
// dd/mm/yyyy, registration stamps as "yyyy-mm-dd hh:nn:ss", some nulls.
#include <nlohmann/json.hpp>

namespace tarnvik::demo {

// Objects keep their members in the order written, as the franchise sends them.
using json = nlohmann::ordered_json;

// Product objects for one branch (keys "prod_id" ... "prod_grupo_id"). Every
// branch gets the same products; prices differ slightly between branches.
json demoProducts(int filialId);

// Client objects (keys "cliente_id" ... "dt_altera"), the same for every branch.
json demoClients();

// True when `ean` is 13 digits with a valid check digit.
bool isValidEan13(const std::string& ean);

} // namespace tarnvik::demo
