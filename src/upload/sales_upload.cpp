#include "upload/sales_upload.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/record_fields.h"
#include "upload/sale_reads.h"
#include "upload/sale_road.h"
#include "upload/sales_document.h"
#include <exception>
#include <optional>
#include <utility>

namespace tarnvik {

namespace {

QString salesCount(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

// The pass's last line: "com sucesso" only when nothing failed.
QString summaryLine(const SalesUploadResult& r) {
    if (r.failed == 0 && !r.interrupted)
        return QStringLiteral("Sincronização finalizada com sucesso.");
    QString line = QStringLiteral("Sincronização finalizada: ") +
                   salesCount(r.sent, "venda enviada", "vendas enviadas") + QStringLiteral(", ") +
                   salesCount(r.failed, "com falha", "com falha");
    if (!r.firstFailure.isEmpty())
        line += QStringLiteral(" (") + r.firstFailure + QLatin1Char(')');
    const int left = r.pending - r.sent - r.failed;
    if (r.interrupted && left > 0)
        line += QStringLiteral("; envio interrompido, ") +
                salesCount(left, "venda fica", "vendas ficam") +
                QStringLiteral(" para a próxima passagem");
    return line;
}

} // namespace

SalesUploadResult uploadPendingSales(Station& station, WebChannel& channel, ScreenPorts& screen,
                                     const QList<int>& keys) {
    SalesUploadResult result;
    ProgressBoard& board = screen.board;
    if (keys.isEmpty())
        return result;
    result.pending = int(keys.size());

    // The progress strip is the re-sends': a pass reports in the log, and
    // its outcome on the backlog line.
    board.append(QStringLiteral("Preparando Componente para Enviar Dados..."));
    PendingSaleReads reads(station.database);
    // Each acknowledgement is marked with the next sale's read, in the one
    // transaction that sale costs (the last one on its own at the end).
    SaleMarks marks;
    const SaleRoad road{.keepRequestCopy = true, .strictTimeout = false};

    auto fail = [&result](const QString& text, SaleFailure reason) {
        ++result.failed;
        if (result.firstFailure.isEmpty()) {
            result.firstFailure = text;
            result.firstFailureReason = reason;
        }
    };

    // What became of the acknowledgement marked in `step`.
    std::optional<upload::AcknowledgedSale> toMark;
    auto markedIn = [&](const PendingSaleReads::Step& step) {
        if (!toMark)
            return;
        const upload::AcknowledgedSale sale = *std::exchange(toMark, std::nullopt);
        if (step.marked) {
            board.append(QStringLiteral("Venda ") + sale.numFatText +
                         QStringLiteral(" Processada com Sucesso"));
            ++result.sent;
            return;
        }
        // A row the POS holds locked: tried again in the next pass.
        const QString reason = errorText(step.markError);
        board.append(QStringLiteral("Motivo: ") + reason);
        fail(QStringLiteral("venda %1: %2").arg(sale.numFat, reason), SaleFailure::Database);
    };

    for (const int numFat : keys) {
        const QString number = QString::number(numFat);

        const PendingSaleReads::Step step =
            reads.markThenRead(toMark ? &*toMark : nullptr, numFat, station.branch);
        markedIn(step);
        board.append(QStringLiteral("Montando JSON das Vendas..."));
        if (step.readError) {
            const QString reason = errorText(step.readError);
            board.append(QStringLiteral("Erro no registro ") + number + QStringLiteral(": ") +
                         reason);
            fail(QStringLiteral("venda %1: %2").arg(number, reason), SaleFailure::Database);
            continue;
        }
        if (!step.document) {
            --result.pending; // sent by someone else since the keys were read
            continue;
        }

        board.append(QStringLiteral("Enviando JSON para o servidor..."));
        const SaleTrip trip = sendSale(station, channel, *step.document, number, marks, road);
        toMark = marks.takeKept();
        if (!trip.copyFailure.isEmpty())
            result.copyFileFailure = trip.copyFailure;
        if (!trip.failure.isEmpty()) {
            board.append(QStringLiteral("Falha ao enviar venda ") + number);
            board.append(QStringLiteral("Motivo: ") + trip.failure);
            fail(trip.failure, trip.reason);
            if (trip.transport) {
                // The service is not answering: every further sale would wait
                // out its own time-out. They stay pending for the next pass.
                result.interrupted = true;
                break;
            }
            continue;
        }

        board.append(QStringLiteral("Processando resposta do servidor..."));
        // Only the sale this request carried is marked: anything else the
        // answer names is logged and left alone.
        for (const QString& other : trip.mine.othersNamed)
            board.append(QStringLiteral("Venda ") + other +
                         QStringLiteral(" da resposta não foi enviada nesta requisição: ignorada"));
        if (trip.read.error) {
            board.append(QStringLiteral("Motivo: ") + *trip.read.error);
            if (!trip.markKept)
                fail(QStringLiteral("venda %1: %2").arg(number, *trip.read.error),
                     SaleFailure::BadAnswer);
        } else if (!trip.markKept) {
            fail(QStringLiteral("a resposta do servidor não confirmou a venda %1").arg(number),
                 SaleFailure::BadAnswer);
        }
    }
    if (toMark)
        markedIn(reads.markThenRead(&*toMark, std::nullopt, station.branch));
    board.append(summaryLine(result));
    return result;
}

} // namespace tarnvik
