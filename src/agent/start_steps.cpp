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

StartResult runStartSteps(AgentContext& ctx) {
    Station& station = ctx.station;
    UserDialogs& dialogs = ctx.screen.dialogs;
    StartResult result;
    try {
        const QString path = QDir(station.appDir).filePath(kSettingsFileName);
        if (!readTerminalSettingsFile(path, station.settings))
            dialogs.warning(QStringLiteral("Atenção"), QStringLiteral("Arquivo não existe"));
        station.database.ConexaoDB(station.settings, station.secrets.dbPassword);
        station.settings.vHostName = host::computerName();
        station.branch.refresh(station.database.handle());
        result.roleLabel = station.settings.role() == TerminalRole::Client
                               ? QStringLiteral("Cliente")
                               : QStringLiteral("Servidor");
        result.pathLabel = station.settings.vCONFIG_BASE;
    } catch (const std::exception& e) {
        result.failure = errorText(e);
        dialogs.warning(QStringLiteral("Aviso"), result.failure);
    }
    ctx.scheduler.Sincronizando_em(true);
    return result;
}

QList<OperatorEntry> operatorsWithSalesOn(Station& station, const QDate& date) {
    station.database.ensureOpen();
    QSqlQuery q(station.database.handle());
    q.setForwardOnly(true);
    prepareOrThrow(q, sql::kOperatorsWithSalesOn);
    // An empty date field is day zero of the date type: nobody sold on it.
    q.bindValue(QStringLiteral(":data"), date.isValid() ? date : sql::kZeroDate);
    execOrThrow(q);
    QList<OperatorEntry> entries;
    while (q.next())
        entries.append({q.value(0).toInt(), q.value(1).toString()});
    return entries;
}

} // namespace tarnvik
