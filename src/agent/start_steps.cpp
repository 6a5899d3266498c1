#include "agent/start_steps.h"
#include "data/db_error.h"
#include "data/error_text.h"
#include "data/schema.h"
#include "host/host_facts.h"
#include <QDir>
#include <QSqlQuery>
#include <QVariant>
#include <exception>

namespace tarnvik {

StartResult FormShow(AgentContext& ctx) {
    StartResult result;
    try {
        const QString path = QDir(ctx.appDir).filePath(kSettingsFileName);
        if (!readTerminalSettingsFile(path, ctx.settings))
            ctx.dialogs.warning(QStringLiteral("Atenção"), QStringLiteral("Arquivo não existe"));
        ctx.database.ConexaoDB(ctx.settings, ctx.dbPassword);
        ctx.settings.vHostName = host::computerName();
        ctx.branch.refresh(ctx.database.handle());
        result.roleLabel = ctx.settings.isClientTerminal() ? QStringLiteral("Cliente")
                                                           : QStringLiteral("Servidor");
        result.pathLabel = ctx.settings.vCONFIG_BASE;
    } catch (const std::exception& e) {
        result.failure = errorText(e);
        ctx.dialogs.warning(QStringLiteral("Aviso"), result.failure);
    }
    ctx.scheduler.Sincronizando_em(true);
    return result;
}

QList<OperatorEntry> operatorsWithSalesOn(AgentContext& ctx, const QDate& date) {
    ctx.database.ensureOpen();
    QSqlQuery q(ctx.database.handle());
    q.setForwardOnly(true);
    prepareOrThrow(q, sql::kOperatorsWithSalesOn);
    // An empty date field is day zero of the date type: nobody sold on it.
    q.bindValue(QStringLiteral(":data"), date.isValid() ? date : QDate(1899, 12, 30));
    execOrThrow(q);
    QList<OperatorEntry> entries;
    while (q.next())
        entries.append({q.value(0).toInt(), q.value(1).toString()});
    return entries;
}

} // namespace tarnvik
