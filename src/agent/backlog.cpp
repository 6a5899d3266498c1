#include "agent/backlog.h"
#include "data/elapsed_text.h"
#include "data/regional_format.h"
#include "db/db_error.h"

#include <QSqlRecord>
#include <QTime>
#include <QVariant>

#include <algorithm>

namespace tarnvik {

namespace {

const QString kBacklogReads = QStringLiteral("backlog");

// Counted and dated on the pending rows only; the time of day is looked up
// among the pending rows of the oldest day alone. The day goes to the
// prepared reads as a whole number: its days since Firebird's day zero.
const QString kCountPendingSales =
    QStringLiteral("select count(*), min(DATA) from vendas where SINCRONIZA = 0");
const QString kOldestSaleTime =
    QStringLiteral("select min(HORARIO) from vendas where SINCRONIZA = 0 and "
                   "DATA = dateadd(? day to date '1858-11-17')");
const QString kCountPendingWithdrawals =
    QStringLiteral("select count(*), min(DATA) from sangria where SINCRONIZA = 0");
const QString kOldestWithdrawalTime =
    QStringLiteral("select min(HORA) from sangria where SINCRONIZA = 0 and "
                   "DATA = dateadd(? day to date '1858-11-17')");
enum Read { kSalesCount, kSaleTime, kWithdrawalsCount, kWithdrawalTime };

const QString kUnknown = QStringLiteral("Pendentes: ?");

// Firebird's day zero, which the day parameter counts from.
const QDate kDayZero(1858, 11, 17);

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

QSqlRecord onlyRow(const QList<QSqlRecord>& rows) {
    if (rows.isEmpty())
        throw DbError("the backlog query returned no row");
    return rows.first();
}

// Count and oldest moment of one table's pending rows.
int readPending(PreparedReads& reads, int countRead, int timeRead, QDateTime& oldest) {
    const QSqlRecord counted = onlyRow(reads.rows(countRead, {}));
    const int count = counted.value(0).toInt();
    const QDate day = counted.value(1).toDate();
    if (count > 0 && day.isValid()) {
        const QSqlRecord time = onlyRow(reads.rows(timeRead, {int(kDayZero.daysTo(day))}));
        oldest = QDateTime(day, timeOfDay(time.value(0)));
    }
    return count;
}

QString plural(int n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

bool olderThanAnHour(const QDateTime& at, const QDateTime& now) {
    return at.isValid() && at.secsTo(now) > kStaleBacklogSeconds;
}

} // namespace

Backlog readBacklog(Database& database) {
    // Read after every pass: prepared once for the connection, not at each read.
    PreparedReads& reads =
        database.keptReads(kBacklogReads, {kCountPendingSales, kOldestSaleTime,
                                           kCountPendingWithdrawals, kOldestWithdrawalTime});
    try {
        Backlog b;
        reads.begin();
        b.sales = readPending(reads, kSalesCount, kSaleTime, b.oldestSale);
        b.withdrawals = readPending(reads, kWithdrawalsCount, kWithdrawalTime, b.oldestWithdrawal);
        reads.commit();
        return b;
    } catch (...) {
        // Whatever broke, the next read starts from freshly prepared statements.
        database.dropKeptReads(kBacklogReads);
        throw;
    }
}

QString waitingTime(qint64 seconds) {
    return elapsedText(seconds, QStringLiteral("menos de 1 min"));
}

namespace {

QString lastSentLine(const QDateTime& lastSent) {
    return lastSent.isValid() ? QStringLiteral("\nÚltima venda enviada às ") +
                                    RegionalFormat::current().formatTime(lastSent.time())
                              : QString();
}

} // namespace

BacklogLine describeBacklog(const Backlog& b, const QDateTime& now, const QDateTime& lastSent) {
    if (b.sales == 0 && b.withdrawals == 0)
        return {QStringLiteral("Nada pendente de envio") + lastSentLine(lastSent), false};
    QString text = QStringLiteral("Pendentes: ") + plural(b.sales, "venda", "vendas") +
                   QStringLiteral(", ") + plural(b.withdrawals, "sangria", "sangrias");
    if (b.oldestSale.isValid())
        text += QStringLiteral("\nVenda mais antiga: há ") + waitingTime(b.oldestSale.secsTo(now));
    else if (b.oldestWithdrawal.isValid())
        text += QStringLiteral("\nSangria mais antiga: há ") +
                waitingTime(b.oldestWithdrawal.secsTo(now));
    text += lastSentLine(lastSent);
    return {text, olderThanAnHour(b.oldestSale, now) || olderThanAnHour(b.oldestWithdrawal, now)};
}

void showBacklog(ProgressBoard& board, const Backlog* backlog, const QDateTime& now,
                 const QDateTime& lastSent) {
    if (!backlog) {
        board.setBacklog(kUnknown + lastSentLine(lastSent), false);
        return;
    }
    const BacklogLine line = describeBacklog(*backlog, now, lastSent);
    board.setBacklog(line.text, line.stale);
}

void refreshBacklog(AgentContext& ctx, const QDateTime& lastSent) noexcept {
    try {
        Database& database = ctx.station.database;
        if (!database.isOpen()) {
            ctx.screen.board.setBacklog(kUnknown, false);
            return;
        }
        const BacklogLine line = describeBacklog(readBacklog(database), ctx.clock.now(), lastSent);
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
