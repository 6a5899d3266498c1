#include "agent/backlog.h"
#include "data/db_error.h"
#include "data/elapsed_text.h"

#include <QSqlQuery>
#include <QTime>
#include <QVariant>

#include <algorithm>

namespace tarnvik {

namespace {

// Counted and dated on the pending rows only; the time of day is looked up
// among the pending rows of the oldest day alone.
const QString kPendingSales =
    QStringLiteral("select count(*), min(DATA) from vendas where SINCRONIZA = 0");
const QString kOldestSaleTime =
    QStringLiteral("select min(HORARIO) from vendas where SINCRONIZA = 0 and DATA = :data");
const QString kPendingWithdrawals =
    QStringLiteral("select count(*), min(DATA) from sangria where SINCRONIZA = 0");
const QString kOldestWithdrawalTime =
    QStringLiteral("select min(HORA) from sangria where SINCRONIZA = 0 and DATA = :data");

const QString kUnknown = QStringLiteral("Pendentes: ?");

QSqlQuery run(QSqlDatabase db, const QString& sql, const QDate& day = {}) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    prepareOrThrow(q, sql);
    if (day.isValid())
        q.bindValue(QStringLiteral(":data"), day);
    execOrThrow(q);
    if (!q.next())
        throw DbError("the backlog query returned no row");
    return q;
}

// A sale's time of day is text ("07:53:26"); a withdrawal's is a TIME. One
// that cannot be read counts as the start of the day: rather too old than
// hidden.
QTime timeOfDay(const QVariant& value) {
    if (value.typeId() == QMetaType::QTime)
        return value.toTime();
    const QString text = value.toString().trimmed();
    for (const QString& format : {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm")}) {
        const QTime t = QTime::fromString(text, format);
        if (t.isValid())
            return t;
    }
    return QTime(0, 0);
}

// Count and oldest moment of one table's pending rows.
int readPending(QSqlDatabase db, const QString& countSql, const QString& timeSql,
                QDateTime& oldest) {
    QSqlQuery counted = run(db, countSql);
    const int count = counted.value(0).toInt();
    const QDate day = counted.value(1).toDate();
    if (count > 0 && day.isValid())
        oldest = QDateTime(day, timeOfDay(run(db, timeSql, day).value(0)));
    return count;
}

QString plural(int n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

bool olderThanAnHour(const QDateTime& at, const QDateTime& now) {
    return at.isValid() && at.secsTo(now) > kStaleBacklogSeconds;
}

} // namespace

Backlog readBacklog(QSqlDatabase db) {
    Backlog b;
    b.sales = readPending(db, kPendingSales, kOldestSaleTime, b.oldestSale);
    b.withdrawals = readPending(db, kPendingWithdrawals, kOldestWithdrawalTime, b.oldestWithdrawal);
    return b;
}

QString waitingTime(qint64 seconds) {
    return elapsedText(seconds, QStringLiteral("menos de 1 min"));
}

BacklogLine describeBacklog(const Backlog& b, const QDateTime& now) {
    if (b.sales == 0 && b.withdrawals == 0)
        return {QStringLiteral("Nada pendente de envio"), false};
    QString text = QStringLiteral("Pendentes: ") + plural(b.sales, "venda", "vendas") +
                   QStringLiteral(", ") + plural(b.withdrawals, "sangria", "sangrias");
    if (b.oldestSale.isValid())
        text += QStringLiteral("\nVenda mais antiga: há ") + waitingTime(b.oldestSale.secsTo(now));
    else if (b.oldestWithdrawal.isValid())
        text += QStringLiteral("\nSangria mais antiga: há ") +
                waitingTime(b.oldestWithdrawal.secsTo(now));
    return {text, olderThanAnHour(b.oldestSale, now) || olderThanAnHour(b.oldestWithdrawal, now)};
}

void showBacklog(ProgressBoard& board, const Backlog* backlog, const QDateTime& now) {
    if (!backlog) {
        board.setBacklog(kUnknown, false);
        return;
    }
    const BacklogLine line = describeBacklog(*backlog, now);
    board.setBacklog(line.text, line.stale);
}

void refreshBacklog(AgentContext& ctx) noexcept {
    try {
        Database& database = ctx.station.database;
        if (!database.isOpen()) {
            ctx.screen.board.setBacklog(kUnknown, false);
            return;
        }
        const BacklogLine line = describeBacklog(readBacklog(database.handle()), ctx.clock.now());
        ctx.screen.board.setBacklog(line.text, line.stale);
    } catch (...) {
        try {
            ctx.screen.board.setBacklog(kUnknown, false);
        } catch (...) {
            // Nothing more to show it with.
        }
    }
}

} // namespace tarnvik
