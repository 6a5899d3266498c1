#include "agent/withdrawals_resend.h"
#include "data/cp1252.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "ports/handler_errors.h"
#include "upload/record_fields.h"
#include "upload/withdrawal_upload.h"
#include "web/routes.h"
#include <QSqlQuery>
#include <QStringList>
#include <exception>

namespace tarnvik {

namespace {

// A row the POS holds locked fails the step within seconds.
void resetWithdrawalMarks(const Database& database, const QDate& date) {
    database.execShortWrite(sql::kResetWithdrawalsOn, {date});
}

// Every terminal that recorded a withdrawal on the date, in the order the
// first of each comes: all of them are reset and sent again, so each
// terminal's copies must go from the server first, or the other terminals'
// withdrawals would be there twice. The query (and the transaction the
// driver keeps with it) is gone before any request leaves.
QStringList terminalsWithWithdrawalsOn(QSqlDatabase db, const QDate& date) {
    QSqlQuery withdrawals(db);
    withdrawals.setForwardOnly(true);
    prepareOrThrow(withdrawals, sql::kWithdrawalsOn);
    withdrawals.bindValue(0, date);
    execOrThrow(withdrawals);
    QStringList hostnames;
    while (withdrawals.next()) {
        const QString host = cp1252::roundTrip(
            upload::asText(upload::field(withdrawals.record(), QStringLiteral("HOSTNAME"))));
        if (!hostnames.contains(host))
            hostnames.append(host);
    }
    if (withdrawals.lastError().isValid())
        throw DbError::from(withdrawals.lastError());
    return hostnames;
}

int countPendingWithdrawalsOn(QSqlDatabase db, const QDate& date) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    prepareOrThrow(q, sql::kCountPendingWithdrawalsOn);
    q.bindValue(0, date);
    execOrThrow(q);
    if (!q.next())
        throw DbError::from(q.lastError());
    return q.value(0).toInt();
}

} // namespace

Outcome runWithdrawalsResend(AgentContext& ctx, SupervisorPermission& permission,
                             const ResendRequest& request) {
    if (!mayStartResend(ctx, request))
        return Outcome::Refused;
    return askThen(permission, [&ctx, request](bool granted) {
        if (!resendApproved(ctx, granted, false))
            return Outcome::Refused;
        RunGuard running(ctx.resendFlag);
        if (!running.acquired())
            return Outcome::Refused;
        SchedulerHold paused(ctx.scheduler);
        if (clearWithdrawalsOnServer(ctx, request) == Outcome::Refused)
            return Outcome::Refused;
        ctx.screen.board.setProgressText(QStringLiteral("Sangrias Zeradas no Servidor Web"));
        uploadPendingWithdrawals(ctx.station, ctx.web.uploads, ctx.screen, ctx.withdrawalUploadFlag,
                                 ctx.clock);
        // The upload marks only what the service acknowledged: say so when
        // some of the day's withdrawals were not, rather than end as if all
        // had gone.
        const int stillPending = [&] {
            const DatabaseStep step = ctx.station.database.step();
            return countPendingWithdrawalsOn(ctx.station.database.handle(), requireDate(request));
        }();
        if (stillPending > 0)
            ctx.screen.dialogs.warning(
                kAttentionCaption,
                QStringLiteral("Reenvio concluído, mas %1 sangria(s) desta data não foram "
                               "confirmadas pelo servidor e continuam pendentes; o envio "
                               "automático vai enviá-las.")
                    .arg(stillPending));
        return Outcome::Done;
    });
}

Outcome clearWithdrawalsOnServer(AgentContext& ctx, const ResendRequest& request) {
    UserDialogs& dialogs = ctx.screen.dialogs;
    const Station& station = ctx.station;
    if (request.dateText == kEmptyDateText) {
        dialogs.warning(
            kAttentionCaption,
            QStringLiteral("Digite a data das Sangrias a serem sincrinizadas, tente novamente"));
        return Outcome::Refused;
    }
    const QDate date = requireDate(request);

    // No withdrawal upload may mark rows between the reset and the deletes.
    RunGuard uploading(ctx.withdrawalUploadFlag);
    if (!uploading.acquired())
        return Outcome::Refused;

    QSqlDatabase db = station.database.handle();
    const QStringList hostnames = [&] {
        const DatabaseStep step = station.database.step();
        return terminalsWithWithdrawalsOn(db, date);
    }();
    if (hostnames.isEmpty()) {
        dialogs.warning(kAttentionCaption,
                        QStringLiteral("não há sangrias a ser sincronizadas neste periodo para "
                                       "este caixa"));
        return Outcome::Refused;
    }

    try {
        const QString franquia = cp1252::roundTrip(station.branch.franquia());
        const QString filialId = QString::number(station.branch.id());
        const QString data = isoDateByPosition(request.dateText);
        strictTimeout(station.settings.vTimeOut); // a bad setting changes nothing

        // Pending again before any delete leaves, for the reason the sales
        // re-send gives: a withdrawal the server may have deleted must never
        // stay marked as sent here.
        resetWithdrawalMarks(station.database, date);
        std::exception_ptr deleteFailure;
        for (const QString& host : hostnames) {
            JsonValue body = JsonValue::object();
            body.add("franquia", JsonValue::string(franquia));
            body.add("filial_id", JsonValue::string(filialId));
            body.add("hostname", JsonValue::string(host));
            body.add("data", JsonValue::string(data));
            try {
                postServerDelete(station, ctx.web.uploads, route::kDeleteWithdrawals, body,
                                 QStringLiteral("apagou"));
            } catch (...) {
                deleteFailure = std::current_exception();
                break;
            }
        }
        // And once more after the deletes, whatever came of them.
        resetWithdrawalMarks(station.database, date);
        if (deleteFailure)
            std::rethrow_exception(deleteFailure);
    } catch (...) {
        dialogs.message(UserDialogs::Icon::None, kHandlerErrorCaption,
                        QStringLiteral("Erro ao Limpar Sangrias no servidor ") +
                            errorText(std::current_exception()));
        return Outcome::Refused;
    }
    return Outcome::Done;
}

} // namespace tarnvik
