#pragma once
// Keeps the agent's published state (AgentContext::stats) and writes it as
// tarnvik.prom after every upload pass, receive run and reconnection
// attempt. Writing never stops the work: a folder that cannot be written is
// said once on the board.
#include "agent/agent_context.h"
#include "upload/sales_upload.h"
#include <functional>
#include <mutex>
#include <optional>

namespace tarnvik {

// The facts of one upload pass, published when it ends (on every path out).
class UploadPassMetrics {
  public:
    explicit UploadPassMetrics(AgentContext& ctx) : m_ctx(ctx) {}
    ~UploadPassMetrics();
    UploadPassMetrics(const UploadPassMetrics&) = delete;
    UploadPassMetrics& operator=(const UploadPassMetrics&) = delete;

    void sales(const SalesUploadResult& result);
    // An upload step raised: `raw` is its message.
    void failed(const QString& raw);

  private:
    AgentContext& m_ctx;
    bool m_tried = false;
    bool m_failed = false;
};

// After a receive run that went past its refusals.
void recordReceiveRun(AgentContext& ctx);

// The clock of the service's last answer on either channel against this
// PC's: kept, and shown on the board.
void recordServiceClock(AgentContext& ctx);

// Reads the backlog and the connection state, and writes tarnvik.prom.
// Throws nothing.
void publishMetrics(AgentContext& ctx) noexcept;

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

  private:
    std::mutex m_writing; // held while the file is written
    std::mutex m_facts;   // guards what follows
    std::optional<SyncStats> m_stats;
    QString m_folder;
    bool m_overwritten = false;
};

} // namespace tarnvik
