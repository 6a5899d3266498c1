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
    if (!r.failures.isEmpty())
        line += QStringLiteral(" (") + r.failures.first().text + QLatin1Char(')');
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

    auto fail = [&result](FailureKind kind, long code, const QString& text) {
        ++result.failed;
        result.failures.append({kind, code, text});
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
        const Failure why = failureOf(step.markError, FailureKind::Database);
        board.append(QStringLiteral("Motivo: ") + why.text);
        fail(why.kind, why.code, QStringLiteral("venda %1: %2").arg(sale.numFat, why.text));
    };

    for (const int numFat : keys) {
        const QString number = QString::number(numFat);

        const PendingSaleReads::Step step =
            reads.markThenRead(toMark ? &*toMark : nullptr, numFat, station.branch);
        markedIn(step);
        board.append(QStringLiteral("Montando JSON das Vendas..."));
        if (step.readError) {
            board.append(QStringLiteral("Erro no registro ") + number + QStringLiteral(": ") +
                         errorText(step.readError));
            const Failure why = failureOf(step.readError, FailureKind::Database);
            fail(why.kind, why.code, QStringLiteral("venda %1: %2").arg(number, why.text));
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
        if (trip.failure.failed()) {
            board.append(QStringLiteral("Falha ao enviar venda ") + number);
            board.append(QStringLiteral("Motivo: ") + trip.failure.text);
            fail(trip.failure.kind, trip.failure.code, trip.failure.text);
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
                fail(FailureKind::BadAnswer, 0,
                     QStringLiteral("venda %1: %2").arg(number, *trip.read.error));
        } else if (!trip.markKept) {
            const QString why =
                QStringLiteral("a resposta do servidor não confirmou a venda %1").arg(number);
            board.append(QStringLiteral("Motivo: ") + why);
            fail(FailureKind::BadAnswer, 0, why);
        }
    }
    if (toMark)
        markedIn(reads.markThenRead(&*toMark, std::nullopt, station.branch));
    board.append(summaryLine(result));
    return result;
}

} // namespace tarnvik
