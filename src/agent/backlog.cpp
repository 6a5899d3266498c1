#include "agent/backlog.h"
#include "data/elapsed_text.h"
#include "data/regional_format.h"
#include "db/db_error.h"
#include "db/schema.h"

#include <QSqlRecord>
#include <QTime>
#include <QVariant>

#include <algorithm>

namespace tarnvik {

namespace {

const QString kBacklogReads = QStringLiteral("backlog");

// One statement for all of it: counted and dated on the pending rows only,
// the time of day looked up among the pending rows of the oldest day alone;
// over a TCP attachment every statement is a round trip on the shop's
// network, and this one is all an idle tick asks the server.
const QString kPendingFigures = QStringLiteral(
    "select s.n, s.d, (select min(HORARIO) from vendas where SINCRONIZA = 0 and DATA = s.d), "
    "w.n, w.d, (select min(HORA) from sangria where SINCRONIZA = 0 and DATA = w.d) "
    "from (select count(*) as n, min(DATA) as d from vendas where SINCRONIZA = 0) s "
    "cross join (select count(*) as n, min(DATA) as d from sangria where SINCRONIZA = 0) w");
enum Read { kFigures, kSaleKeys };

const QString kUnknown = QStringLiteral("Pendentes: ?");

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

// When the oldest of one table's pending rows was recorded: its day and,
// when the day is known, its time.
QDateTime oldestOf(const QVariant& day, const QVariant& time) {
    const QDate date = day.toDate();
    return date.isValid() ? QDateTime(date, timeOfDay(time)) : QDateTime();
}

QString plural(int n, const QString& one, const QString& many) {
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

bool olderThanAnHour(const QDateTime& at, const QDateTime& now) {
    return at.isValid() && at.secsTo(now) > kStaleBacklogSeconds;
}

} // namespace

Backlog readBacklog(Database& database, QList<int>* pendingSaleKeys) {
    // Read at every tick: prepared once for the connection, not at each read.
    PreparedReads& reads =
        database.keptReads(kBacklogReads, {kPendingFigures, sql::kPendingSaleKeys});
    try {
        Backlog b;
        reads.begin();
        const QSqlRecord figures = onlyRow(reads.rows(kFigures, {}));
        b.sales = figures.value(0).toInt();
        b.withdrawals = figures.value(3).toInt();
        if (b.sales > 0)
            b.oldestSale = oldestOf(figures.value(1), figures.value(2));
        if (b.withdrawals > 0)
            b.oldestWithdrawal = oldestOf(figures.value(4), figures.value(5));
        if (pendingSaleKeys) {
            pendingSaleKeys->clear();
            if (b.sales > 0)
                for (const QSqlRecord& row : reads.rows(kSaleKeys, {}))
                    if (!row.value(0).isNull())
                        pendingSaleKeys->append(row.value(0).toInt());
        }
        reads.commit();
        return b;
    } catch (...) {
        // Whatever broke, the next read starts from freshly prepared statements.
        reads.rollback();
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
