#pragma once
#include "station/terminal_settings.h"
#include "web/web_channel.h"

namespace tarnvik {

// Hands line 14 of configPDV.txt to the upload channel just before a call,
// as its connect time-out and as the longest the call may wait with no byte
// coming or going (see uploadTimeoutMs): every call on that channel runs
// with the store's own setting.
inline void applyUploadTimeout(WebChannel& channel, const TerminalSettings& settings) {
    const int ms = uploadTimeoutMs(settings.vTimeOut);
    channel.setTimeoutsMs(ms, ms);
}

} // namespace tarnvik
