#pragma once
#include "download/download_result.h"
#include "ports/screen_ports.h"
#include "station/clock.h"
#include "station/station.h"
#include "web/web_channel.h"

namespace tarnvik {
// Clients of the branch from route::kClients on `channel`, inserted or
// updated by ID, committed in batches. Raises nothing: failures go
// to the Progress log. Returns how many clients the answer listed, and
// whether it failed.
DownloadResult receiveClients(const Station& station, WebChannel& channel, ScreenPorts& screen,
                              const Clock& clock);
} // namespace tarnvik
