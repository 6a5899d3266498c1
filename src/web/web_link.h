#pragma once
// The two channels to the franchise web service, each keeping its own
// connection alive between calls: downloads on one, uploads and server-side
// deletes on the other (the first and second channels of the earlier
// program, `channel1` and `channel2`).
#include "web/web_channel.h"

namespace tarnvik {

struct WebLink {
    WebLink() {
        downloads.setMaxAnswerBytes(WebChannel::kListMaxBytes);
        // A franchise's whole list may stream for many minutes over a store's
        // slow line: only a silence of kRequestTimeoutMs ends it, never the
        // time it has taken as long as bytes keep coming.
        downloads.setTotalCapMs(0);
    }

    WebChannel downloads; // client and product lists
    // Uploads and server-side deletes: acknowledgements. Each call runs with
    // the settings' time-out (see upload/upload_timeout.h).
    WebChannel uploads;
};

} // namespace tarnvik
