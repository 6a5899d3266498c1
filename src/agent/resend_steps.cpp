#include "agent/resend_steps.h"
#include "agent/receive_run.h"
#include "upload/upload_timeout.h"
#include "upload/withdrawal_upload.h"
#include <stdexcept>

namespace tarnvik {

bool mayStartResend(AgentContext& ctx, const ResendRequest& request) {
    UserDialogs& dialogs = ctx.screen.dialogs;
    if (ctx.station.settings.role() == TerminalRole::Client) {
        dialogs.warning(kAttentionCaption, kClientTerminalRefusal);
        return false;
    }
    if (request.dateText == kEmptyDateText) {
        dialogs.warning(kAttentionCaption, QStringLiteral("Digite a data do Caixa"));
        return false;
    }
    // A re-send never starts inside another one or inside a withdrawal
    // upload: the engine runs one command at a time, and each holds its run
    // flag only while it runs to its end (see run_guard.h).
    return true;
}

bool resendApproved(AgentContext& ctx, bool granted, bool sayMissingSettings) {
    if (!granted)
        return false;
    const Station& station = ctx.station;
    if (station.branch.envia() != 1)
        return false;
    if (station.settings.vBASEUrl.isEmpty() || station.settings.vFranquia.isEmpty()) {
        if (sayMissingSettings)
            ctx.screen.dialogs.error(
                kAttentionCaption,
                QStringLiteral("Parametros vFranquia/vBASEUrl estão incorretos!"));
        return false;
    }
    return true;
}

QDate requireDate(const ResendRequest& request) {
    if (!request.date.isValid())
        throw std::runtime_error(QStringLiteral("'%1' não é uma data válida")
                                     .arg(request.dateText.trimmed())
                                     .toStdString());
    return request.date;
}

QString isoDateByPosition(const QString& dateText) {
    return dateText.mid(6, 4) + QLatin1Char('-') + dateText.mid(3, 2) + QLatin1Char('-') +
           dateText.mid(0, 2);
}

SchedulerHold::SchedulerHold(Scheduler& scheduler) : m_scheduler(scheduler) {
    m_scheduler.disableUploadTimer();
    m_scheduler.disableCountdownTimer();
    m_scheduler.setCountdownArmed(false);
}

SchedulerHold::~SchedulerHold() {
    m_scheduler.setCountdownArmed(true);
    m_scheduler.enableUploadTimer();
}

JsonValue postServerDelete(const Station& station, WebChannel& channel, const QString& route,
                           const JsonValue& body, const QString& member) {
    // A setting that is not a whole number fails the step before anything is
    // sent; otherwise the call runs with the upload channel's time-out.
    strictTimeout(station.settings.vTimeOut);
    applyUploadTimeout(channel, station.settings);
    const HttpAnswer answer = channel.post(station.settings.vBASEUrl + route, body.serialize());
    const std::optional<JsonValue> parsed = JsonValue::parse(answer.body);
    if (!parsed || !parsed->isObject())
        throw JsonError(QStringLiteral("A resposta do servidor a \"%1\" não é um objeto JSON")
                            .arg(route)
                            .toStdString());
    return parsed->member(member);
}

} // namespace tarnvik
