#include "upload/sale_road.h"
#include "data/error_text.h"
#include "db/schema.h"
#include "upload/request_copy.h"
#include "upload/upload_timeout.h"
#include "upload/withdrawal_upload.h"
#include "web/routes.h"

namespace tarnvik {

bool SaleMarks::mark(const upload::AcknowledgedSale& sale) {
    if (!m_database) {
        m_kept = sale;
        return false;
    }
    if (!m_write)
        m_write.emplace(*m_database, m_statement);
    m_write->run({sale.numFatWeb.toInt(), sale.numFat.toInt()});
    return true;
}

SaleTrip sendSale(const Station& station, WebChannel& channel, const JsonValue& document,
                  const QString& numFat, SaleMarks& marks, const SaleRoad& road) {
    SaleTrip trip;
    const QString url = station.settings.vBASEUrl + route::kSales;
    try {
        if (road.strictTimeout)
            strictTimeout(station.settings.vTimeOut);
    } catch (...) {
        trip.error = std::current_exception();
        trip.failure = failureOf(trip.error, FailureKind::Settings);
        return trip;
    }
    trip.body = document.serialize();
    if (road.keepRequestCopy) {
        try {
            writeRequestCopy(trip.body);
        } catch (const std::exception& e) {
            // The copy is only for the technician's eyes: a folder the store
            // user cannot write must not hold back the sales.
            trip.copyFailure = errorText(e);
        }
    }

    HttpAnswer answer;
    try {
        // A setting that is not a whole number takes the default here (the
        // strict road refused it above).
        applyUploadTimeout(channel, station.settings);
        answer = channel.post(url, trip.body);
    } catch (const HttpError& e) {
        trip.error = std::current_exception();
        trip.transport = e.transportFailure();
        trip.failure = e.failure();
        trip.failure.text = e.transportFailure()
                                ? QStringLiteral("sem resposta de %1: %2").arg(url, errorText(e))
                                : QStringLiteral("HTTP %1 em %2").arg(e.status()).arg(url);
        return trip;
    }
    trip.answered = true;
    // Only an answer that says it took the request may mark anything.
    if (answer.status != 200 && answer.status != 201) {
        trip.failure = {statusFailureKind(answer.status), answer.status,
                        QStringLiteral("HTTP %1 em %2").arg(answer.status).arg(url)};
        trip.error = std::make_exception_ptr(
            HttpError(trip.failure.text.toStdString(), trip.failure.kind, answer.status));
        return trip;
    }
    if (answer.body.isEmpty()) {
        trip.failure = {FailureKind::BadAnswer, 0, QStringLiteral("resposta vazia de %1").arg(url)};
        trip.error =
            std::make_exception_ptr(JsonError("A resposta do servidor não é um objeto JSON"));
        return trip;
    }
    // Blanks around the JSON are no fault; an answer of blanks alone is
    // read and acknowledges nothing.
    trip.answer = upload::parseSalesAnswer(QString::fromUtf8(answer.body));
    if (trip.answer)
        trip.read = upload::readSalesAnswer(*trip.answer);
    trip.mine = upload::acknowledgementFor(trip.read, numFat);
    if (trip.mine.own) {
        try {
            trip.marked = marks.mark(*trip.mine.own);
            trip.markKept = !trip.marked;
        } catch (...) {
            trip.markError = std::current_exception();
        }
    }
    return trip;
}

} // namespace tarnvik
