#pragma once
// Every route of the franchise web service, appended to the base URL of
// configPDV.txt's line 12 (which ends with '/'). The reachability probe asks
// the base URL itself and has no route of its own.
#include <QString>

namespace tarnvik::route {

// Uploads, one request per sale and one for every pending withdrawal.
inline const QString kSales = QStringLiteral("delphi/vendaspdv/");
inline const QString kWithdrawals = QStringLiteral("delphi/sangriaspdv/");

// The re-sends' deletes on the server, before the rows go again.
inline const QString kDeleteSalesOfTerminal = QStringLiteral("delphi/deletevendashostname");
inline const QString kDeleteWithdrawals = QStringLiteral("delphi/sangriaspdvDel");

// The receive run's downloads.
inline const QString kClients = QStringLiteral("delphi/getclientes");
inline const QString kProducts = QStringLiteral("delphi/getprodutospdvquelmaris");

} // namespace tarnvik::route
