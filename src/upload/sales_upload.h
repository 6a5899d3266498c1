#pragma once
#include "ports/screen_ports.h"
#include "station/scheduler.h"
#include "station/station.h"
#include "web/json_value.h"
#include "web/web_channel.h"

namespace tarnvik {

inline const QString kRequestCopyFileName = QStringLiteral("requisicao.json");

struct SalesUploadResult {
    bool probed = false;      // pending sales were found and the service probed
    bool reachable = false;   // what the probe found
    int pending = 0;          // sales pending when the pass began
    int sent = 0;             // sales the service acknowledged, marked
    int failed = 0;           // sales not built, not sent or not acknowledged
    bool interrupted = false; // a transport failure stopped the pass
    QString firstFailure;     // why the first failed sale failed
    QString copyFileFailure;  // requisicao.json could not be written (sales still sent)
};

// One upload of every pending sale, one request per sale on `channel`. The
// keys are read first and that cursor closed; each sale is then read again
// while still pending, sent, and marked only from an acknowledgement that
// names it. A transport failure (refused, time-out) ends the pass: the
// remaining sales stay pending. The countdown is left counting, so the
// receive run comes on time whatever the uploads do. A lost database connection propagates as
// DbError.
SalesUploadResult uploadPendingSales(const Station& station, WebChannel& channel,
                                     ScreenPorts& screen, Scheduler& scheduler);

// What one send gave: the answer text on 200/201, else why it failed.
struct SalesSend {
    QString answer;
    QString failure;        // empty when the answer came
    bool transport = false; // no answer at all: refused, time-out, dropped
};

// Posts the document of one sale, first writing requisicao.json (UTF-8 with
// BOM, current working directory). A copy that cannot be written is reported
// through `copyFailure` and the sale is still sent.
SalesSend postSalesDocument(const Station& station, WebChannel& channel, const JsonValue& document,
                            QString* copyFailure = nullptr);

} // namespace tarnvik
