#pragma once
// The one road of a sale to the franchise web service, for the upload pass
// and the supervisor's re-send alike: its document posted to the sales
// route on the upload channel, the answer read, and the sale marked from the
// acknowledgement that names it, committed before the caller sends the next
// one. The callers build different documents and say different things on
// the log; what happens to the sale is the same.
#include "db/database.h"
#include "station/station.h"
#include "upload/sales_answer.h"
#include "web/json_value.h"
#include "web/web_channel.h"
#include <QString>
#include <exception>
#include <optional>
#include <utility>

namespace tarnvik {

// Marks acknowledged sales with one statement (NUM_FAT_WEB, then NUM_FAT),
// prepared at its first use and kept for the caller's run; each mark is a
// short write of its own, committed at once, within the lock time-out. Or,
// made without a statement, keeps each acknowledgement for the caller, who
// marks it in the transaction of its next read (the upload pass: one
// transaction per sale), committed before its next request goes out.
class SaleMarks {
  public:
    SaleMarks(const Database& database, const QString& statement)
        : m_database(&database), m_statement(statement) {}
    SaleMarks() = default;
    // True when `sale` was marked now; false when it is kept for the
    // caller. Throws DbError.
    bool mark(const upload::AcknowledgedSale& sale);
    // The acknowledgement kept, taken (nullopt when none is).
    std::optional<upload::AcknowledgedSale> takeKept() { return std::exchange(m_kept, {}); }

  private:
    const Database* m_database = nullptr;
    QString m_statement;
    std::optional<PreparedWrite> m_write;
    std::optional<upload::AcknowledgedSale> m_kept;
};

// Where the two callers differ.
struct SaleRoad {
    // The pass keeps requisicao.json, the copy of the last document about to
    // be sent, for the technician; the re-send writes none.
    bool keepRequestCopy = false;
    // The re-send refuses to send while line 14 of configPDV.txt is not a
    // whole number; the pass sends with the default time-out.
    bool strictTimeout = false;
};

// What one sale's trip came to, as facts; nothing is logged on the way.
struct SaleTrip {
    QByteArray body;       // the document as sent
    QString copyFailure;   // requisicao.json could not be written (the sale still went)
    bool answered = false; // the service answered at all (any status)
    // Why no acknowledgement could be read: its kind and code, and the text
    // ("sem resposta de …", "HTTP 404 em …", "resposta vazia de …"); kind
    // None when the answer came. `error` is the error behind it (also a
    // time-out setting refused before sending).
    Failure failure;
    bool transport = false; // no answer at all: refused, time-out, dropped
    std::exception_ptr error;
    // The answer (status 200 or 201, not blank): parsed when it is JSON,
    // and what it acknowledges.
    std::optional<JsonValue> answer;
    upload::SalesAnswer read;
    upload::OwnAcknowledgement mine; // the carried sale's element, and every other one named
    // The carried sale's acknowledgement, once marked; else why the mark failed.
    bool marked = false;
    bool markKept = false; // acknowledged, and kept by `marks` for the caller to mark
    std::exception_ptr markError;
};

// Posts `document` (the sale `numFat`, as the service names it back) to the
// sales route and marks the sale when the answer acknowledges it. Only the
// element naming that sale is applied: an answer naming other sales marks
// none of them. Throws nothing but what allocation throws.
SaleTrip sendSale(const Station& station, WebChannel& channel, const JsonValue& document,
                  const QString& numFat, SaleMarks& marks, const SaleRoad& road);

} // namespace tarnvik
