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

SaleFailure saleFailureOf(const HttpError& e) {
    switch (e.reason()) {
    case HttpError::Reason::NoRoute:
        return SaleFailure::NoRoute;
    case HttpError::Reason::Tls:
        return SaleFailure::Tls;
    case HttpError::Reason::ErrorStatus:
        return SaleFailure::ErrorStatus;
    case HttpError::Reason::BadAnswer:
        return SaleFailure::BadAnswer;
    case HttpError::Reason::NoAnswer:
    case HttpError::Reason::Cancelled:
    case HttpError::Reason::ClientFailure:
        // No answer came, whatever stopped it: the sale waits for the next
        // pass like one the service did not answer.
        return SaleFailure::NoAnswer;
    }
    return SaleFailure::NoAnswer;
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
        trip.failure = errorText(trip.error);
        trip.reason = SaleFailure::Setting;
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
        trip.reason = saleFailureOf(e);
        trip.failure = e.transportFailure()
                           ? QStringLiteral("sem resposta de %1: %2").arg(url, errorText(e))
                           : QStringLiteral("HTTP %1 em %2").arg(e.status()).arg(url);
        return trip;
    }
    trip.answered = true;
    // Only an answer that says it took the request may mark anything.
    if (answer.status != 200 && answer.status != 201) {
        trip.failure = QStringLiteral("HTTP %1 em %2").arg(answer.status).arg(url);
        trip.error = std::make_exception_ptr(
            HttpError(trip.failure.toStdString(), HttpError::Reason::ErrorStatus, answer.status));
        trip.reason = SaleFailure::ErrorStatus;
        return trip;
    }
    if (answer.body.isEmpty()) {
        trip.failure = QStringLiteral("resposta vazia de %1").arg(url);
        trip.error =
            std::make_exception_ptr(JsonError("A resposta do servidor não é um objeto JSON"));
        trip.reason = SaleFailure::BadAnswer;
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
