#pragma once
#include "ports/screen_ports.h"
#include "station/clock.h"
#include "station/run_guard.h"
#include "station/station.h"
#include "web/web_channel.h"

namespace tarnvik {

// All pending withdrawals in one request on `channel`; each acknowledged id
// is marked and committed before the next. Nothing is caught here: the
// caller reports. A nested call while one runs (`running` held) returns at
// once.
void uploadPendingWithdrawals(const Station& station, WebChannel& channel, ScreenPorts& screen,
                              RunFlag& running, const Clock& clock);

// vTimeOut converted strictly; throws std::runtime_error naming the text.
// Only the check: the time-outs a call runs with are uploadTimeoutMs's.
int strictTimeout(const QString& vTimeOut);

} // namespace tarnvik
