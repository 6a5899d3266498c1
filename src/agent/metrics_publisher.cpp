/*
 * Keeps the running facts about uploads, receives, the service's clock and the backlog, and
 * renders them into the metrics file. MetricsPublisher folds each result into its SyncStats, and
 * publish() adds the present state, updates the board and decides whether the file needs writing.
 * PublishedMetrics holds a copy of those facts so that another thread can write the file while the
 * engine waits. Two mutexes order this: m_writing covers a whole write and m_facts the shared
 * copy. Where both are held, m_writing is taken first; the reverse order could deadlock.
 */
#include "agent/metrics_publisher.h"
#include "agent/backlog.h"
#include "data/version.h"
#include "metrics/atomic_file.h"
#include "metrics/metric_table.h"
#include "metrics/metrics_text.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <utility>

namespace tarnvik {

namespace {

// The channel whose answer came last tells the service's clock.
void latestServerClock(const WebChannel& channel, QDateTime& date, QDateTime& at) {
    // The date and its time of receipt change together, so the offset is never computed from two
    // different answers; on a tie the channel asked first stands.
    const QDateTime received = channel.lastServerDateReceivedAt();
    if (received.isValid() && (!at.isValid() || received > at)) {
        at = received;
        date = channel.lastServerDate();
    }
}

// The file tells monitoring when it was last written; an idle agent still
// rewrites it this often with the same facts, well within the five minutes
// after which the alerts and --status call it stale.
constexpr qint64 kRewriteSameFactsSeconds = 30;

} // namespace

MetricsPublisher::MetricsPublisher(AgentContext& ctx, std::shared_ptr<PublishedMetrics> published)
    : m_ctx(ctx), m_published(std::move(published)), m_folder(metricsFolder()) {}

void MetricsPublisher::uploadPassEnded(const UploadPassResult& pass) noexcept {
    SyncStats& s = m_stats;
    // Clamped before the conversion: a negative count would otherwise become a huge unsigned
    // number.
    s.salesAcknowledged += quint64(std::max(0, pass.salesAcknowledged));
    s.salesFailed += quint64(std::max(0, pass.salesFailed));
    if (pass.salesAcknowledged > 0) {
        s.lastAcknowledgedSale = pass.acknowledgedAt;
        s.recentAcknowledgements.record(pass.acknowledgedAt, pass.salesAcknowledged);
    }
    if (pass.failure)
        s.lastFailure = *pass.failure;
    // A pass that tried nothing leaves the streak as it was: after two failing passes, an idle one
    // keeps 2, another failure makes it 3 and a success sets it to 0.
    if (pass.tried)
        s.consecutiveFailingPasses = pass.failed ? s.consecutiveFailingPasses + 1 : 0;
    recordServiceClock();
    publish(pass.backlog ? &*pass.backlog : nullptr);
}

void MetricsPublisher::sendingCommandEnded() noexcept {
    QDateTime& resent = m_ctx.resentSaleAcknowledgedAt;
    // The time only moves forward, so a re-send acknowledged before the latest sale changes
    // nothing. It is cleared below so that the next command does not count it again.
    if (resent.isValid() &&
        (!m_stats.lastAcknowledgedSale.isValid() || resent > m_stats.lastAcknowledgedSale))
        m_stats.lastAcknowledgedSale = resent;
    resent = QDateTime();
    recordServiceClock();
    publish();
}

void MetricsPublisher::receiveRunEnded(const ReceiveRunResult& run) noexcept {
    if (run.outcome != Outcome::Done)
        return;
    if (run.succeeded())
        m_stats.lastSuccessfulReceive = m_ctx.clock.now();
    recordServiceClock();
    publish();
}

void MetricsPublisher::recordServiceClock() {
    QDateTime date, at;
    latestServerClock(m_ctx.web.downloads, date, at);
    latestServerClock(m_ctx.web.uploads, date, at);
    if (!at.isValid())
        return;
    // Positive when this computer's clock is ahead: a service date of 12:00:00 received at
    // 12:00:05 gives 5.
    const qint64 offset = date.secsTo(at);
    m_stats.clockOffsetSeconds = offset;
    m_ctx.screen.board.setClockOffset(offset);
}

void MetricsPublisher::publish(const Backlog* known) noexcept {
    AgentContext& ctx = m_ctx;
    try {
        SyncStats& s = m_stats;
        const Station& station = ctx.station;
        s.version = programVersion();
        s.release = programRelease();
        s.role = station.settings.vTERMINAL;
        s.franchise = station.settings.vFranquia;
        s.branchId = station.branch.value(QStringLiteral("ID")).toString();
        s.receives = station.settings.role() == TerminalRole::ServerWithDownload &&
                     station.branch.recebe() == 1;
        // The last probe's answer, the upload's or the countdown's.
        s.serviceReachable = ctx.vConexaoInternet;
        s.databaseConnected = station.database.isOpen() && !station.database.lost();
        s.databaseWaitSeconds = 0;
        // One read of the backlog serves the metrics and the window's line.
        bool shown = false;
        if (s.databaseConnected) {
            try {
                const Backlog b = known ? *known : readBacklog(ctx.station.database);
                s.backlogKnown = true;
                s.pendingSales = b.sales;
                s.pendingWithdrawals = b.withdrawals;
                s.oldestPendingSale = b.oldestSale;
                showBacklog(ctx.screen.board, &b, ctx.clock.now(), s.lastAcknowledgedSale);
                shown = true;
            } catch (...) {
                // The next pass finds out what became of the connection;
                // the last counts stand until then.
            }
        }
        if (!shown)
            showBacklog(ctx.screen.board, nullptr, ctx.clock.now(), s.lastAcknowledgedSale);

        const QString folder = m_folder;
        if (folder.isEmpty())
            return;
        if (!QFileInfo(folder).isDir()) {
            // Without the package's folder the agent runs unmonitored; a
            // folder chosen by name is made.
            if (folder == kPackageMetricsFolder || !QDir().mkpath(folder)) {
                if (folder != kPackageMetricsFolder)
                    ctx.screen.board.noteOnce(kMetricsFileName,
                                              QStringLiteral("Não foi possível criar a pasta %1 "
                                                             "para o arquivo de métricas")
                                                  .arg(folder));
                return;
            }
        }
        // Every pass renders the file; only a change in what it says, or
        // the time since it was last written, makes it go to the disk.
        std::unique_lock<std::mutex> writing;
        bool overwritten = false;
        if (m_published) {
            m_published->remember(s, folder);
            // Held until the function returns, so that comparing, replacing the file and noting
            // the write are one step to the other writer. The overwritten flag must be taken after
            // the lock: read earlier, it would miss a write that finished in between, and
            // unchanged facts would then leave the other writer's text in the file.
            writing = m_published->lockForWriting();
            overwritten = m_published->takeOverwritten();
        }
        const QDateTime now = ctx.clock.now();
        QList<WrittenSample> samples = metricSamples(s, now);
        // The absolute difference matters when the wall clock is set back: with the last write at
        // 12:00 and the clock now at 11:00, the distance is 3600 s and the file is written,
        // instead of being left alone for an hour. A deleted file is also written again at once.
        if (!overwritten && sameFacts(samples, m_written) && m_writtenAt.isValid() &&
            qAbs(m_writtenAt.secsTo(now)) < kRewriteSameFactsSeconds &&
            QFileInfo::exists(QDir(folder).filePath(kMetricsFileName)))
            return;
        const QString failure =
            replaceFileAtomically(folder, kMetricsFileName, renderMetrics(samples));
        if (!failure.isEmpty()) {
            // Forgets the earlier samples, since the overwritten flag has already been used up and
            // the file may not hold them.
            m_written.clear();
            ctx.screen.board.noteOnce(kMetricsFileName,
                                      QStringLiteral("Arquivo de métricas: ") + failure);
            return;
        }
        m_written = std::move(samples);
        m_writtenAt = now;
        if (m_published)
            m_published->noteWritten();
    } catch (...) {
        // Monitoring never stops the work.
    }
}

void PublishedMetrics::remember(const SyncStats& stats, const QString& folder) {
    std::lock_guard lock(m_facts);
    m_stats = stats;
    m_folder = folder;
}

// Reads and clears the flag in one locked step. A refresh by refreshIfOlderThan raises it too, not
// only a waiting notice.
bool PublishedMetrics::takeOverwritten() {
    std::lock_guard lock(m_facts);
    return std::exchange(m_overwritten, false);
}

std::optional<std::pair<SyncStats, QString>> PublishedMetrics::lastFacts() {
    std::lock_guard lock(m_facts);
    if (!m_stats || m_folder.isEmpty())
        return std::nullopt;
    return std::pair{*m_stats, m_folder};
}

bool PublishedMetrics::waitingFor(qint64 seconds,
                                  const std::function<bool()>& stillWaiting) noexcept {
    try {
        // A copy is changed here; the remembered facts keep the engine's own connection state,
        // which a later refresh writes again.
        auto facts = lastFacts();
        if (!facts)
            return false;
        facts->first.databaseConnected = false;
        facts->first.databaseWaitSeconds = seconds;
        return write(facts->first, facts->second, stillWaiting);
    } catch (...) {
        return false;
    }
}

void PublishedMetrics::noteWritten() {
    m_writtenMs.store(nowMs());
}

bool PublishedMetrics::refreshIfOlderThan(qint64 ms) noexcept {
    try {
        const qint64 written = m_writtenMs.load();
        // Zero means that nobody has written the file yet, so the first write is left to the
        // engine or to waitingFor. With a limit of 25000, a file written 24999 ms ago is left
        // alone and one of 25000 ms is rewritten, unless the stamp has changed by the time the
        // lock is held.
        if (written == 0 || nowMs() - written < ms)
            return false;
        const auto facts = lastFacts();
        if (!facts)
            return false;
        // Someone may have written it meanwhile.
        return write(facts->first, facts->second,
                     [this, written] { return m_writtenMs.load() == written; });
    } catch (...) {
        return false;
    }
}

bool PublishedMetrics::write(SyncStats stats, const QString& folder,
                             const std::function<bool()>& stillWanted) noexcept {
    try {
        // Rendered before the lock is taken, so the engine waits for the replacement of the file
        // but not for the text.
        const QByteArray text = renderMetrics(stats, QDateTime::currentDateTime());
        const std::lock_guard writing(m_writing);
        // Asked only once the lock is held, because waiting for it may take as long as the other
        // writer's whole write. By then the step may have ended or the file may be fresh, and
        // these older facts must not replace newer ones.
        if (!stillWanted())
            return false;
        if (!replaceFileAtomically(folder, kMetricsFileName, text).isEmpty())
            return false;
        noteWritten();
        // The flag is set while m_writing is still held, so an engine waiting in publish() finds
        // it as soon as it gets the lock.
        std::lock_guard lock(m_facts);
        m_overwritten = true;
        return true;
    } catch (...) {
        return false;
    }
}

qint64 PublishedMetrics::nowMs() {
    using namespace std::chrono;
    // The steady clock keeps the file's age right when the wall clock is changed. The added 1
    // keeps 0 free to mean "never written".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

} // namespace tarnvik
