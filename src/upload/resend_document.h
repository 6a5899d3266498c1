#pragma once
// The re-send document: one sale of an operator's chosen date as the re-send
// posts it. It goes to the same route as the sales document, but in a form of
// its own that the web service's re-send side expects: integers where the
// sales document has text (NULL as "0"), amounts and quantities grouped by
// thousands, the franchise, names and hostnames through the 8-bit code page,
// "hostname" in every product entry, the date chosen on the screen as
// "dt_venda", and no card payments. Its members are the pass's, declared
// once with what each road takes (sale_members.h).
#include "db/branch_record.h"
#include "web/json_value.h"
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <functional>

namespace tarnvik {

// The document (an array of one sale object) for `sale`, a row of vendas.
// `dtVenda` is the chosen date as yyyy-mm-dd. The items are read through a
// query prepared here, so items committed since the re-send began are not
// left out. Throws DbError or
// JsonError (a missing column names itself).
JsonValue buildResendDocument(QSqlDatabase db, const QSqlRecord& sale, const BranchRecord& branch,
                              const QString& dtVenda);

} // namespace tarnvik
