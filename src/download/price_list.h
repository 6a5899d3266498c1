#pragma once
#include "station/station.h"

namespace tarnvik {
inline const QString kPriceListFileName = QStringLiteral("listagemCSV.txt");
// Rewrites listagemCSV.txt in the station's folder from the produtos table.
// A list that cannot be replaced (a folder at the name, a folder the account
// may not write) is left as it is and the reason returned, at every call
// (empty when written, or left alone because root or this account made it
// read-only); database errors are raised (DbError). The list is read on a
// side attachment of its own.
QString writePriceList(const Station& station);
} // namespace tarnvik
