#pragma once
// The one owner of what the agent publishes about itself for the franchise's
// monitoring: the facts (SyncStats) and tarnvik.prom, written from them. The
// engine hands it what each upload pass and receive run returned, and asks
// it to publish at the start; the steps themselves write no file. Writing
// never stops the work: a folder that cannot be written is said once on the
// board.
#include "agent/agent_context.h"
#include "agent/backlog.h"
#include "agent/receive_run.h"
#include "agent/upload_pass.h"
#include "metrics/metric_table.h"
#include "metrics/sync_stats.h"
#include <QDateTime>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tarnvik {

class PublishedMetrics;

class MetricsPublisher {
  public:
    // `published`: where the watchdog finds the last facts (may be empty).
    explicit MetricsPublisher(AgentContext& ctx, std::shared_ptr<PublishedMetrics> published = {});
    MetricsPublisher(const MetricsPublisher&) = delete;
    MetricsPublisher& operator=(const MetricsPublisher&) = delete;

    void uploadPassEnded(const UploadPassResult& pass) noexcept;
    // A run refused before it began publishes nothing.
    void receiveRunEnded(const ReceiveRunResult& run) noexcept;
    // A command that sends ended (a re-send): what it had acknowledged
    // (AgentContext::resentSaleAcknowledgedAt) and the backlog it left.
    void sendingCommandEnded() noexcept;
    // The state as it is now (the start, a tick while the uploads are
    // paused): the backlog and the connection read, the board's backlog
    // line and the file. With `known`, that backlog, read by the caller
    // since the database last changed, is shown instead of read again.
    // Throws nothing.
    void publish(const Backlog* known = nullptr) noexcept;

    const SyncStats& stats() const { return m_stats; }
    // The folder of the file; the package's unless TARNVIK_METRICS_DIR says.
    void setFolder(const QString& folder) { m_folder = folder; }
    QString folder() const { return m_folder; }

  private:
    void recordServiceClock();

    AgentContext& m_ctx;
    std::shared_ptr<PublishedMetrics> m_published;
    SyncStats m_stats;
    QString m_folder;
    // What the file last written said, and when: a publication that has
    // nothing new to say leaves it alone for a while.
    QList<WrittenSample> m_written;
    QDateTime m_writtenAt;
};

// The facts the engine last published, kept for the one who writes the file
// while the engine's thread is stuck in a database step (LinkWatchdog): it
// says the same facts, with the database not answering. One writer of the
// file at a time; a file written so is rewritten by the engine's next
// publication whatever it says.
class PublishedMetrics {
  public:
    // The engine's side, as it publishes.
    void remember(const SyncStats& stats, const QString& folder);
    // True once after waitingFor wrote the file.
    bool takeOverwritten();
    std::unique_lock<std::mutex> lockForWriting() { return std::unique_lock(m_writing); }

    // The file with the last facts and the database waited for `seconds`,
    // unless `stillWaiting` says the wait is over by the time the file may
    // be written. True when written. Any thread; throws nothing.
    bool waitingFor(qint64 seconds, const std::function<bool()>& stillWaiting) noexcept;

    // The engine's side: the file was just written.
    void noteWritten();
    // The file with the last facts as they were published, when nobody has
    // written it for `ms` (the engine busy in a long command): its promised
    // rewrite. True when written. Any thread; throws nothing.
    bool refreshIfOlderThan(qint64 ms) noexcept;

  private:
    // The last facts remembered and their folder; none before the first.
    std::optional<std::pair<SyncStats, QString>> lastFacts();
    bool write(SyncStats stats, const QString& folder,
               const std::function<bool()>& stillWanted) noexcept;
    static qint64 nowMs();

    std::mutex m_writing; // held while the file is written
    std::mutex m_facts;   // guards what follows
    std::optional<SyncStats> m_stats;
    QString m_folder;
    bool m_overwritten = false;
    std::atomic<qint64> m_writtenMs{0}; // nowMs() of the last write, anyone's
};

} // namespace tarnvik
