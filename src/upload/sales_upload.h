#pragma once
#include "ports/screen_ports.h"
#include "station/station.h"
#include "upload/request_copy.h"
#include "upload/sale_road.h"
#include "web/web_channel.h"

namespace tarnvik {

struct SalesUploadResult {
    int pending = 0;          // sales pending when the pass began
    int sent = 0;             // sales the service acknowledged, marked
    int failed = 0;           // sales not built, not sent or not acknowledged
    bool interrupted = false; // a transport failure stopped the pass
    QList<Failure> failures;  // why each failed sale failed, in the order sent
    QString copyFileFailure;  // requisicao.json could not be written (sales still sent)
};

// One upload of every pending sale whose number is in `keys` (read by the
// caller, that cursor closed), one request per sale on `channel`. Each sale
// is read again while still pending, sent, and marked only from an
// acknowledgement that names it, committed (with the next sale's read)
// before the next one is sent (sale_reads.h). A
// transport failure (refused, time-out) ends the pass: the remaining sales
// stay pending. A lost database connection propagates as DbError.
SalesUploadResult uploadPendingSales(Station& station, WebChannel& channel, ScreenPorts& screen,
                                     const QList<int>& keys);

} // namespace tarnvik
