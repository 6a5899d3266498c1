#pragma once
#include "shell/screen_ports.h"
#include "shell/station.h"

namespace tarnvik {

// Refreshes the IP and address-type labels, probes the web service under the
// busy cursor and shows "Internet OK" (green) or "Sem Internet" (red).
// Returns whether the service answered. A connectivity log that cannot be
// written is reported once on the board and stops nothing.
bool checkInternet(const Station& station, ScreenPorts& screen);

} // namespace tarnvik
