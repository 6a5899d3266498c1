#pragma once

namespace tarnvik {

// What one download returns: how many rows the answer listed, and whether
// it failed (the failure itself is said on the Progress log).
struct DownloadResult {
    int listed = 0;
    bool failed = false;
};

} // namespace tarnvik
