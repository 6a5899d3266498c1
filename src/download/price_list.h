#pragma once
#include "shell/station.h"

#include <functional>

namespace tarnvik {
inline const QString kPriceListFileName = QStringLiteral("listagemCSV.txt");
// Rewrites listagemCSV.txt in the station's folder from the produtos table.
// A file that cannot be written is left as it is and the reason returned
// (empty when written or deliberately left alone); database errors are
// raised (DbError). `pump` lets the window's events run now and then while a
// long list is formatted.
QString writePriceList(const Station& station, const std::function<void()>& pump = {});
} // namespace tarnvik
