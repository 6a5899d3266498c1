/*
 * Moves the window between its connected and disconnected states. A loss is recorded in the
 * Database object first, and the display then reads the wait and the reason back from there. Later
 * calls show the remaining wait or, once reopened, go through the indexes and the branch before
 * announcing recovery.
 */
#include "agent/connection_keeper.h"
#include "agent/history_indexes.h"
#include "agent/technician_text.h"
#include "data/error_text.h"
#include "db/db_error.h"

namespace tarnvik {

namespace {

void showDatabaseDown(AgentContext& ctx) {
    const Database& db = ctx.station.database;
    // Rounded up, so a part of a second still counts: 1 ms shows 1 s, 1001 ms shows 2 s.
    const qint64 seconds = (db.msUntilRetry() + 999) / 1000;
    ctx.screen.board.setStatus(
        QStringLiteral("Banco de dados desconectado: nova tentativa em %1 s").arg(seconds));
    ctx.screen.board.setError(explainDatabaseFailure(ctx.station, db.lostFailure()));
}

} // namespace

void reportDatabaseLost(AgentContext& ctx, const Failure& why) {
    ctx.station.database.markLost(why);
    ctx.screen.board.append(QStringLiteral("Conexão com o banco de dados perdida: ") + why.text);
    showDatabaseDown(ctx);
}

bool keepDatabaseConnected(AgentContext& ctx) {
    Database& db = ctx.station.database;
    // A closed connection not marked lost gets no attempt here, just false.
    if (!db.lost())
        return db.isOpen();
    if (!db.reopenIfDue()) {
        showDatabaseDown(ctx);
        return false;
    }
    // A start that found no database could not look for the indexes.
    if (!ctx.station.historyIndexesTried)
        ensureHistoryIndexes(ctx.station, ctx.screen.board);
    try {
        // The branch may have changed while the database was away; and the
        // start steps may never have read it.
        const DatabaseStep step = db.step();
        ctx.station.branch.refresh(db.handle());
    } catch (const DbError& e) {
        // Only a lost connection cancels the recovery; another DbError is logged and the call
        // still returns true.
        if (e.connectionLost()) {
            reportDatabaseLost(ctx, e.failure());
            return false;
        }
        ctx.screen.board.append(QStringLiteral("Erro ao ler a filial: ") + errorText(e));
    }
    ctx.screen.board.append(QStringLiteral("Conexão com o banco de dados restabelecida"));
    ctx.screen.board.setStatus(QStringLiteral("Monitorando Sincronização..."));
    ctx.screen.board.setError(QString());
    return true;
}

} // namespace tarnvik
