#include "agent/sales_resend.h"
#include "data/cp1252.h"
#include "data/db_error.h"
#include "data/error_text.h"
#include "data/prepared_statement.h"
#include "data/regional_format.h"
#include "data/schema.h"
#include "data/whole_number.h"
#include "shell/handler_errors.h"
#include "upload/record_fields.h"
#include "upload/resend_document.h"
#include "upload/withdrawal_upload.h"
#include <QSqlQuery>
#include <exception>

namespace tarnvik {

namespace {

const QString kDeleteRoute = QStringLiteral("delphi/deletevendashostname");
const QString kSalesRoute = QStringLiteral("delphi/vendaspdv/");

QVariant nullInteger() {
    return QVariant(QMetaType(QMetaType::Int));
}

QVariant operatorKey(const ResendRequest& request) {
    return request.operatorId ? QVariant(*request.operatorId) : nullInteger();
}

// Both marks of the terminal's sales (the sales and their card payments)
// back to pending, each statement committed on its own.
void resetSalesMarks(QSqlDatabase db, const QDate& date, const QVariant& operador,
                     const QVariant& hostname) {
    for (const QString& statement :
         {sql::kResetSalesOfTerminal, sql::kResetCardPaymentsOfTerminal}) {
        QSqlQuery q(db);
        prepareOrThrow(q, statement);
        q.bindValue(0, date);
        q.bindValue(1, operador);
        q.bindValue(2, hostname);
        execOrThrow(q);
    }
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

int countPending(QSqlDatabase db, const QString& isoDate, const QVariant& operador) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bindPendingOfOperator(q, sql::kCountPendingSalesOfOperatorOn, isoDate, operador);
    if (!q.next())
        throw DbError::from(q.lastError());
    return q.value(0).toInt();
}

// A number of an acknowledgement element, checked before it reaches the
// INTEGER column: the driver would quietly make 0 of a text that is not a
// whole number and mark a sale nobody named.
QString acknowledgedNumber(const JsonValue& element, const QString& key) {
    const JsonValue& value = element.member(key);
    const std::optional<int> n = parseTrimmedInt32(value.valueText());
    if (!n)
        throw JsonError(QStringLiteral("\"%1\" da resposta do servidor não é um número inteiro: %2")
                            .arg(key, value.toJsonText())
                            .toStdString());
    return QString::number(*n);
}

// Posts one sale's document and marks every sale its answer acknowledges,
// each mark committed before the next.
void sendOne(AgentContext& ctx, const JsonValue& document, PreparedStatement& acknowledge) {
    ProgressBoard& board = ctx.screen.board;
    const Station& station = ctx.station;
    [[maybe_unused]] const int handedTimeout = strictTimeout(station.settings.vTimeOut);
    const QByteArray body = document.serialize();
    const HttpAnswer answer = ctx.web.channel2.post(station.settings.vBASEUrl + kSalesRoute, body);

    board.append(QStringLiteral("JSON Enviado ..."));
    board.append(QString());
    board.append(QString::fromLatin1(body));

    const std::optional<JsonValue> parsed = JsonValue::parse(answer.body);
    if (!parsed || !parsed->isObject())
        throw JsonError("A resposta do servidor não é um objeto JSON");
    const JsonValue& recebidas = parsed->member(QStringLiteral("vendas_recebidas"));
    board.append(QStringLiteral("Recebendo resposta do Servidor ..."));
    board.append(QString());
    board.append(recebidas.toJsonText());
    if (!recebidas.isArray())
        throw JsonError("\"vendas_recebidas\" da resposta do servidor não é uma lista");

    for (const JsonValue& element : recebidas.elements()) {
        ctx.screen.processEvents();
        if (!element.isObject())
            throw JsonError("Elemento de \"vendas_recebidas\" não é um objeto JSON");
        QSqlQuery& q = acknowledge.query();
        q.bindValue(0, acknowledgedNumber(element, QStringLiteral("num_fat_web")));
        q.bindValue(1, acknowledgedNumber(element, QStringLiteral("num_fat")));
        execOrThrow(q); // auto-commit: this mark stays whatever comes next
    }
}

} // namespace

Outcome runSalesResend(AgentContext& ctx, SupervisorPermission& permission,
                       const ResendRequest& request) {
    if (!mayStartResend(ctx, request, false) || !resendApproved(ctx, permission, true))
        return Outcome::Refused;
    RunGuard running(ctx.resendFlag);
    if (!running.acquired())
        return Outcome::Refused;
    SchedulerHold paused(ctx.scheduler);
    if (LimparVendas(ctx, request) == Outcome::Refused)
        return Outcome::Refused;
    ctx.screen.board.setProgressText(QStringLiteral("Vendas do Operador ") + request.operatorName +
                                     QStringLiteral(" Zeradas no Servidor Web"));
    Reenviar(ctx, request);
    return Outcome::Done;
}

Outcome LimparVendas(AgentContext& ctx, const ResendRequest& request) {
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

    QSqlDatabase db = station.database.handle();
    QSqlQuery sales(db);
    sales.setForwardOnly(true);
    prepareOrThrow(sales, sql::kSalesOfOperatorOn);
    sales.bindValue(0, date);
    sales.bindValue(1, operador);
    execOrThrow(sales);
    if (!sales.next()) {
        if (sales.lastError().isValid())
            throw DbError::from(sales.lastError());
        dialogs.warning(kAttentionCaption,
                        QStringLiteral("não há vendas a ser sincronizadas neste periodo para este "
                                       "caixa"));
        return Outcome::Refused;
    }

    try {
        // The terminal of the first sale found: only its sales are deleted
        // on the server and reset here.
        const QVariant hostname = upload::field(sales.record(), QStringLiteral("HOSTNAME"));
        sales.finish();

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
        resetSalesMarks(db, date, operador, hostname);
        std::exception_ptr deleteFailure;
        try {
            postServerDelete(station, ctx.web.channel2, kDeleteRoute, body,
                             QStringLiteral("retorno"));
        } catch (...) {
            deleteFailure = std::current_exception();
        }
        // Once more after the delete, whatever its outcome: a sale that
        // another terminal's upload sent and marked while the delete was on
        // its way has just been deleted on the server too.
        resetSalesMarks(db, date, operador, hostname);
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

int Reenviar(AgentContext& ctx, const ResendRequest& request) {
    ProgressBoard& board = ctx.screen.board;
    const Station& station = ctx.station;
    board.clearLog();
    board.append(QStringLiteral("Preparando Componente para Reenviar Dados ..."));

    const QString isoDate = isoDateByPosition(request.dateText);
    const QVariant operador = operatorKey(request);
    QSqlDatabase db = station.database.handle();

    QSqlQuery pending(db);
    pending.setForwardOnly(true);
    bindPendingOfOperator(pending, sql::kPendingSalesOfOperatorOn, isoDate, operador);
    const int count = countPending(db, isoDate, operador);

    if (!pending.next()) {
        if (pending.lastError().isValid())
            throw DbError::from(pending.lastError());
        ctx.screen.dialogs.information(kAttentionCaption,
                                       QStringLiteral("Não há dados a ser Sincronizados!"));
        return 0;
    }

    board.append(QStringLiteral("Criando arquivo JSON com os dados da venda ..."));
    board.setProgressRange(0, count);
    board.setProgressValue(0);
    board.setProgressText(QStringLiteral("Reenviando ") + QString::number(count) +
                          QStringLiteral(" vendas do Operador ") + request.operatorName);

    PreparedStatement acknowledge(db, sql::kAcknowledgeResentSale);
    int position = 0;
    do {
        ctx.screen.processEvents();
        board.setProgressValue(++position);
        const QSqlRecord sale = pending.record();
        board.append(QStringLiteral("Adicionando Venda ") +
                     upload::asText(upload::field(sale, QStringLiteral("NUM_FAT"))) +
                     QStringLiteral(" no arquivo JSON com os dados da venda ..."));
        const JsonValue document =
            buildResendDocument(db, sale, station.branch, isoDate, ctx.screen.processEvents);
        sendOne(ctx, document, acknowledge);
    } while (pending.next());
    if (pending.lastError().isValid())
        throw DbError::from(pending.lastError());
    pending.finish();

    board.setProgressText(QStringLiteral("Sincronizado em: ") +
                          RegionalFormat::current().formatDateTime(ctx.clock.now()));
    // Only sales the server acknowledged are marked; say so when some were not.
    const int stillPending = countPending(db, isoDate, operador);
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
