#pragma once
#include "shell/station.h"

namespace tarnvik {
inline const QString kPriceListFileName = QStringLiteral("listagemCSV.txt");
// Rewrites listagemCSV.txt in the station's folder from the produtos table.
// A file that cannot be written is left as it is and the reason returned
// (empty when written or deliberately left alone); database errors are
// raised (DbError). On the window's thread the list is read (on a side
// attachment) and written by a worker while the window's events run.
QString writePriceList(const Station& station);
} // namespace tarnvik
