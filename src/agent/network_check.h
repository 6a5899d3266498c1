#pragma once
#include "data/failure.h"
#include "ports/screen_ports.h"
#include "station/station.h"

namespace tarnvik {

// Refreshes the IP and address-type labels, probes the web service under the
// busy cursor and shows "Internet OK" (green), or in red "Sem Internet"
// (this computer has no way out) or "Sem Serviço" (it has, the franchise
// service does not answer), with the reason on the box's tool tip.
// Returns the probe's failure (kind None when the service answered 200),
// for whoever acts on it (the uploads, the metrics' failure kind, the
// technician's text). A connectivity log that cannot be written is
// reported once on the board and stops nothing.
Failure checkInternet(const Station& station, ScreenPorts& screen);

} // namespace tarnvik
