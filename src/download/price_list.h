#pragma once
#include "shell/station.h"

namespace tarnvik {
inline const QString kPriceListFileName = QStringLiteral("listagemCSV.txt");
// Rewrites listagemCSV.txt in the station's folder from the produtos table.
// File errors are silent; database errors are raised (DbError).
void writePriceList(const Station& station);
} // namespace tarnvik
