#pragma once
#include "data/json_value.h"
#include "data/web_channel.h"
#include "shell/scheduler.h"
#include "shell/screen_ports.h"
#include "shell/station.h"

namespace tarnvik {

inline const QString kRequestCopyFileName = QStringLiteral("requisicao.json");

struct SalesUploadResult {
    bool probed = false;    // pending sales were found and the service probed
    bool reachable = false; // what the probe found
    int sent = 0;           // sales whose answer was applied
    int failed = 0;         // sales not built, not sent or whose answer failed
};

// One upload of every pending sale, one request per sale on `channel`, each
// row marked only from an acknowledgement that names it. The countdown is
// paused once there is something to send.
SalesUploadResult uploadPendingSales(const Station& station, WebChannel& channel,
                                     ScreenPorts& screen, Scheduler& scheduler);

// Writes requisicao.json (UTF-8 with BOM, current working directory) and
// posts the document; the answer text on 200/201, empty otherwise or on any
// transport error. A failure to write the copy file propagates.
QString postSalesDocument(const Station& station, WebChannel& channel, const JsonValue& document);

// Applies an acknowledgement ("vendas_recebidas"). Errors propagate.
void applySalesAnswer(QSqlDatabase db, ProgressBoard& board, const QString& answer);

// vTimeOut as the sales upload reads it: 30000 when not a whole number.
int lenientTimeout(const QString& vTimeOut);

} // namespace tarnvik
