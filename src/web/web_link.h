#pragma once
// The two channels to the franchise web service, each keeping its own
// connection alive between calls: downloads on one, uploads and server-side
// deletes on the other.
#include "web/web_channel.h"

namespace tarnvik {

struct WebLink {
    WebLink() { channel1.setMaxAnswerBytes(WebChannel::kListMaxBytes); }

    WebChannel channel1; // downloads: client and product lists
    WebChannel channel2; // uploads and server-side deletes: acknowledgements
};

} // namespace tarnvik
