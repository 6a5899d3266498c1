#pragma once
#include "ports/screen_ports.h"
#include "station/station.h"

namespace tarnvik {

// Refreshes the IP and address-type labels, probes the web service under the
// busy cursor and shows "Internet OK" (green), or in red "Sem Internet"
// (this computer has no way out) or "Sem Serviço" (it has, the franchise
// service does not answer), with the reason on the box's tool tip.
// Returns what the probe found, for whoever acts on it (the uploads, the
// metrics' failure kind). A connectivity log that cannot be written is
// reported once on the board and stops nothing.
enum class Reachability { Ok, NoInternet, ServiceDown };
Reachability checkInternet(const Station& station, ScreenPorts& screen);

} // namespace tarnvik
