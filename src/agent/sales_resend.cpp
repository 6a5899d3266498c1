#include "agent/sales_resend.h"
#include "data/cp1252.h"
#include "data/error_text.h"
#include "data/regional_format.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "ports/handler_errors.h"
#include "upload/record_fields.h"
#include "upload/resend_document.h"
#include "upload/sale_road.h"
#include "upload/withdrawal_upload.h"
#include "web/routes.h"
#include <QSqlQuery>
#include <exception>
#include <optional>
#include <vector>

namespace tarnvik {

namespace {

QVariant nullInteger() {
    return QVariant(QMetaType(QMetaType::Int));
}

QVariant operatorKey(const ResendRequest& request) {
    return request.operatorId ? QVariant(*request.operatorId) : nullInteger();
}

// Both marks of the terminal's sales (the sales and their card payments)
// back to pending, each statement committed on its own; a row the POS holds
// locked fails the step within seconds.
void resetSalesMarks(const Database& database, const QDate& date, const QVariant& operador,
                     const QVariant& hostname) {
    for (const QString& statement : {sql::kResetSalesOfTerminal, sql::kResetCardPaymentsOfTerminal})
        database.execShortWrite(statement, {date, operador, hostname});
}

// The operator's pending sales of the date, as the re-send reads them: the
// date bound as its yyyy-mm-dd text.
void bindPendingOfOperator(QSqlQuery& q, const QString& statement, const QString& isoDate,
                           const QVariant& operador) {
    prepareOrThrow(q, statement);
    q.bindValue(0, isoDate);
    q.bindValue(1, operador);
    execOrThrow(q);
}

// The operator's pending sales of the date, read whole. A day's rows of one
// operator are few; the query (and the transaction the driver keeps open
// with it) is gone before the first request, so nothing of the POS's
// database stays held while the service answers.
std::vector<QSqlRecord> readPendingOfOperator(QSqlDatabase db, const QString& isoDate,
                                              const QVariant& operador) {
    QSqlQuery pending(db);
    pending.setForwardOnly(true);
    bindPendingOfOperator(pending, sql::kPendingSalesOfOperatorOn, isoDate, operador);
    std::vector<QSqlRecord> sales;
    while (pending.next())
        sales.push_back(pending.record());
    if (pending.lastError().isValid())
        throw DbError::from(pending.lastError());
    return sales;
}

int countPending(QSqlDatabase db, const QString& isoDate, const QVariant& operador) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bindPendingOfOperator(q, sql::kCountPendingSalesOfOperatorOn, isoDate, operador);
    if (!q.next())
        throw DbError::from(q.lastError());
    return q.value(0).toInt();
}

// Posts one sale's document and marks it from the answer, committed before
// the next sale, on the road the upload pass takes; the re-send shows the
// document and the acknowledgement, and any fault ends it.
void sendOne(AgentContext& ctx, SaleMarks& marks, const JsonValue& document,
             const QString& numFat) {
    ProgressBoard& board = ctx.screen.board;
    const SaleTrip trip = sendSale(ctx.station, ctx.web.uploads, document, numFat, marks,
                                   SaleRoad{.keepRequestCopy = false, .strictTimeout = true});
    if (trip.answered) {
        board.append(QStringLiteral("JSON Enviado ..."));
        board.append(QString());
        board.append(QString::fromLatin1(trip.body));
    }
    if (trip.error)
        std::rethrow_exception(trip.error);
    if (!trip.answer || !trip.answer->isObject())
        throw JsonError("A resposta do servidor não é um objeto JSON");
    board.append(QStringLiteral("Recebendo resposta do Servidor ..."));
    board.append(QString());
    board.append(trip.answer->member(QStringLiteral("vendas_recebidas")).toJsonText());

    for (const QString& other : trip.mine.othersNamed)
        board.append(QStringLiteral("Venda ") + other +
                     QStringLiteral(" da resposta não foi enviada nesta requisição: ignorada"));
    if (trip.markError)
        std::rethrow_exception(trip.markError);
    if (trip.marked)
        ctx.resentSaleAcknowledgedAt = ctx.clock.now();
    if (trip.read.error)
        throw JsonError(trip.read.error->toStdString());
}

} // namespace

Outcome runSalesResend(AgentContext& ctx, SupervisorPermission& permission,
                       const ResendRequest& request) {
    if (!mayStartResend(ctx, request))
        return Outcome::Refused;
    // Until the supervisor answers, the engine goes on with the uploads; the
    // re-send pauses them itself once it is permitted.
    return askThen(permission, [&ctx, request](bool granted) {
        if (!resendApproved(ctx, granted, true))
            return Outcome::Refused;
        RunGuard running(ctx.resendFlag);
        if (!running.acquired())
            return Outcome::Refused;
        SchedulerHold paused(ctx.scheduler);
        if (clearSalesOnServer(ctx, request) == Outcome::Refused)
            return Outcome::Refused;
        ctx.screen.board.setProgressText(QStringLiteral("Vendas do Operador ") +
                                         request.operatorName +
                                         QStringLiteral(" Zeradas no Servidor Web"));
        resendPendingSales(ctx, request);
        return Outcome::Done;
    });
}

Outcome clearSalesOnServer(AgentContext& ctx, const ResendRequest& request) {
    UserDialogs& dialogs = ctx.screen.dialogs;
    const Station& station = ctx.station;
    if (request.dateText == kEmptyDateText) {
        dialogs.warning(kAttentionCaption,
                        QStringLiteral("Digite a data das vendas a serem sincrinizadas, clique no "
                                       "botão BUSCAR DADOS e tente novamente"));
        return Outcome::Refused;
    }
    const QDate date = requireDate(request);
    const QVariant operador = operatorKey(request);

    // The terminal of the first sale found: only its sales are deleted on
    // the server and reset here.
    std::optional<QVariant> firstHostname;
    {
        const DatabaseStep step = station.database.step();
        QSqlQuery sales(station.database.handle());
        sales.setForwardOnly(true);
        prepareOrThrow(sales, sql::kSalesOfOperatorOn);
        sales.bindValue(0, date);
        sales.bindValue(1, operador);
        execOrThrow(sales);
        if (sales.next())
            firstHostname = upload::field(sales.record(), QStringLiteral("HOSTNAME"));
        else if (sales.lastError().isValid())
            throw DbError::from(sales.lastError());
    }
    if (!firstHostname) {
        dialogs.warning(kAttentionCaption,
                        QStringLiteral("não há vendas a ser sincronizadas neste periodo para este "
                                       "caixa"));
        return Outcome::Refused;
    }

    try {
        const QVariant hostname = *firstHostname;

        JsonValue body = JsonValue::object();
        body.add("franquia", JsonValue::string(cp1252::roundTrip(station.branch.franquia())));
        body.add("filial_id", JsonValue::string(QString::number(station.branch.id())));
        body.add("hostname", JsonValue::string(upload::asText(hostname)));
        body.add("dt_venda", JsonValue::string(isoDateByPosition(request.dateText)));
        body.add("operadorid", JsonValue::string(upload::asInteger(operador)));
        strictTimeout(station.settings.vTimeOut); // a bad setting changes nothing

        ctx.screen.board.setProgressText(QStringLiteral("Vendas do Operador ") +
                                         request.operatorName +
                                         QStringLiteral(" sendo Zeradas no Servidor Web"));

        // The marks go back to pending before the delete is sent: once the
        // request has left, the server may have deleted the sales whatever
        // comes back (an answer lost, a 500, the program stopped), and a sale
        // deleted there must never stay marked as sent here. If the server
        // did not delete them, the periodic upload sends them again, which
        // the server takes as a sale received twice.
        resetSalesMarks(station.database, date, operador, hostname);
        std::exception_ptr deleteFailure;
        try {
            postServerDelete(station, ctx.web.uploads, route::kDeleteSalesOfTerminal, body,
                             QStringLiteral("retorno"));
        } catch (...) {
            deleteFailure = std::current_exception();
        }
        // Once more after the delete, whatever its outcome: a sale that
        // another terminal's upload sent and marked while the delete was on
        // its way has just been deleted on the server too.
        resetSalesMarks(station.database, date, operador, hostname);
        if (deleteFailure)
            std::rethrow_exception(deleteFailure);
    } catch (...) {
        dialogs.message(UserDialogs::Icon::None, kHandlerErrorCaption,
                        QStringLiteral("Erro ao Limpar vendas no servidor ") +
                            errorText(std::current_exception()));
        return Outcome::Refused;
    }
    return Outcome::Done;
}

int resendPendingSales(AgentContext& ctx, const ResendRequest& request) {
    ProgressBoard& board = ctx.screen.board;
    const Station& station = ctx.station;
    board.clearLog();
    board.append(QStringLiteral("Preparando Componente para Reenviar Dados ..."));

    const QString isoDate = isoDateByPosition(request.dateText);
    const QVariant operador = operatorKey(request);
    QSqlDatabase db = station.database.handle();

    std::vector<QSqlRecord> sales;
    int count = 0;
    {
        const DatabaseStep step = station.database.step();
        sales = readPendingOfOperator(db, isoDate, operador);
        count = countPending(db, isoDate, operador);
    }
    if (sales.empty()) {
        ctx.screen.dialogs.information(kAttentionCaption,
                                       QStringLiteral("Não há dados a ser Sincronizados!"));
        return 0;
    }

    board.append(QStringLiteral("Criando arquivo JSON com os dados da venda ..."));
    board.setProgressRange(0, count);
    board.setProgressValue(0);
    board.setProgressText(QStringLiteral("Reenviando ") + QString::number(count) +
                          QStringLiteral(" vendas do Operador ") + request.operatorName);

    SaleMarks marks(station.database, sql::kAcknowledgeResentSale);
    int position = 0;
    for (const QSqlRecord& sale : sales) {
        board.setProgressValue(++position);
        const QString numFat = upload::asText(upload::field(sale, QStringLiteral("NUM_FAT")));
        board.append(QStringLiteral("Adicionando Venda ") + numFat +
                     QStringLiteral(" no arquivo JSON com os dados da venda ..."));
        const JsonValue document = [&] {
            const DatabaseStep step = station.database.step();
            return buildResendDocument(db, sale, station.branch, isoDate);
        }();
        sendOne(ctx, marks, document, numFat.trimmed());
    }

    board.setProgressText(QStringLiteral("Sincronizado em: ") +
                          RegionalFormat::current().formatDateTime(ctx.clock.now()));
    // Only sales the server acknowledged are marked; say so when some were not.
    const int stillPending = [&] {
        const DatabaseStep step = station.database.step();
        return countPending(db, isoDate, operador);
    }();
    if (stillPending == 0)
        ctx.screen.dialogs.information(
            kAttentionCaption, QStringLiteral("Tudo Certo, Vendas Sincronizadas com sucesso!"));
    else
        ctx.screen.dialogs.warning(
            kAttentionCaption,
            QStringLiteral("Reenvio concluído, mas %1 venda(s) deste operador e data não foram "
                           "confirmadas pelo servidor e continuam pendentes; o envio automático "
                           "vai enviá-las.")
                .arg(stillPending));
    return stillPending;
}

} // namespace tarnvik
