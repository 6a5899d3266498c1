#pragma once
#include "download/download_result.h"
#include "ports/screen_ports.h"
#include "station/clock.h"
#include "station/station.h"
#include "web/web_channel.h"

namespace tarnvik {
// Products of the branch from route::kProducts on `channel`,
// inserted or updated by EAN, committed in batches; the price list
// rewritten when the list came. Raises nothing: failures go to the Progress
// log and the status line. Returns how many products the answer listed, and
// whether it failed.
DownloadResult receiveProducts(Station& station, WebChannel& channel, ScreenPorts& screen,
                               const Clock& clock);
} // namespace tarnvik
