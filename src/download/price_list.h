#pragma once
#include "station/station.h"

namespace tarnvik {
inline const QString kPriceListFileName = QStringLiteral("listagemCSV.txt");
// Rewrites listagemCSV.txt in the station's folder from the produtos table.
// A file that cannot be written is left as it is and the reason returned
// (empty when written or deliberately left alone); database errors are
// raised (DbError). The list is read on a side attachment of its own.
QString writePriceList(const Station& station);
} // namespace tarnvik
