#pragma once
// The backlog: how many sales and withdrawals still wait for upload and how
// long the oldest has waited, for the main window (after every upload pass)
// and for `tarnvik --check`. "Did my sales go?" is answered at a glance.
//
// The read is one statement of a few counts over the rows whose SINCRONIZA
// is 0, simple enough for an index on that column to answer without reading
// the tables, in one read-only read-committed transaction, prepared once for
// the connection (Database::keptReads).
#include "agent/agent_context.h"
#include <QDateTime>
#include <QString>

namespace tarnvik {

struct Backlog {
    int sales = 0;
    int withdrawals = 0;
    // When the oldest pending row was recorded; invalid when none is pending
    // or none has a date.
    QDateTime oldestSale;
    QDateTime oldestWithdrawal;
};

// Pending rows older than this stand out.
inline constexpr qint64 kStaleBacklogSeconds = 60 * 60;

// With `pendingSaleKeys`, the pending sales' numbers too, read in the same
// transaction when any sale is pending (the upload pass's first question).
// Throws DbError.
Backlog readBacklog(Database& database, QList<int>* pendingSaleKeys = nullptr);

// "Nada pendente de envio", or "Pendentes: 12 vendas, 1 sangria" and, on a
// second line, how long the oldest sale has waited; then, once the service
// acknowledged a sale in this run, "Última venda enviada às 09:54:11" (the
// time `lastSent`) on a line of its own. Stale when the oldest pending sale
// or withdrawal is older than an hour.
struct BacklogLine {
    QString text;
    bool stale = false;
};
BacklogLine describeBacklog(const Backlog& backlog, const QDateTime& now,
                            const QDateTime& lastSent = {});

// "menos de 1 min", "12 min", "2 h 05 min", "3 d 4 h".
QString waitingTime(qint64 seconds);

// Shows `backlog` on the board, or that it is not known (null), with the
// last acknowledged sale's time.
void showBacklog(ProgressBoard& board, const Backlog* backlog, const QDateTime& now,
                 const QDateTime& lastSent = {});

// Reads the backlog and shows it on the board, with the last acknowledged
// sale's time. With the database closed, or when the read fails, the line
// says that it is not known; nothing is thrown.
void refreshBacklog(AgentContext& ctx, const QDateTime& lastSent = {}) noexcept;

} // namespace tarnvik
