#include "agent/start_steps.h"
#include "agent/connection_keeper.h"
#include "agent/history_indexes.h"
#include "agent/technician_text.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "db/schema.h"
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
            dialogs.warning(QStringLiteral("Atenção"),
                            QStringLiteral("Arquivo de configuração não encontrado ou ilegível: "
                                           "%1 — Arquivo não existe")
                                .arg(QDir::toNativeSeparators(path)));
        // Read first: the connectivity log names the terminal even while the
        // database is away.
        station.settings.vHostName = host::computerName();
        try {
            station.database.attach(attachmentOf(station.settings, station.secrets.dbPassword));
        } catch (const DbError& e) {
            // The store's server PC may boot after this one: the connection
            // is tried again at growing intervals by the upload passes, the
            // Branch record read once it opens. Said once here, then on the
            // status line.
            reportDatabaseLost(ctx, e.failure());
            throw std::runtime_error(explainDatabaseFailure(station, e.failure()).toStdString());
        }
        ensureHistoryIndexes(station, ctx.screen.board);
        {
            const DatabaseStep step = station.database.step();
            station.branch.refresh(station.database.handle());
        }
        result.roleLabel = station.settings.role() == TerminalRole::Client
                               ? QStringLiteral("Cliente")
                               : QStringLiteral("Servidor");
        result.pathLabel = station.settings.vCONFIG_BASE;
        const QString problem = settingsProblem(station.settings);
        // A client terminal never talks to the service: only a value cut
        // off concerns it.
        if (!problem.isEmpty() && (station.settings.role() != TerminalRole::Client ||
                                   !station.settings.cutLines.isEmpty()))
            ctx.screen.board.setError(problem);
    } catch (const std::exception& e) {
        result.failure = errorText(e);
        dialogs.warning(QStringLiteral("Aviso"), result.failure);
    }
    ctx.scheduler.setCountdownArmed(true);
    return result;
}

QList<OperatorEntry> operatorsWithSalesOn(Station& station, const QDate& date) {
    station.database.ensureOpen();
    const DatabaseStep step = station.database.step();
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
