#pragma once

namespace tarnvik {

// What one download returns: how many rows the answer listed, how many of
// them the table could not take and were passed over, and whether it failed
// (the failure and each row passed over are said on the Progress log).
struct DownloadResult {
    int listed = 0;
    int passedOver = 0;
    bool failed = false;
};

} // namespace tarnvik
