#pragma once
// Keeps the agent's published state (AgentContext::stats) and writes it as
// tarnvik.prom after every upload pass, receive run and reconnection
// attempt. Writing never stops the work: a folder that cannot be written is
// said once on the board.
#include "agent/agent_context.h"
#include "upload/sales_upload.h"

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

} // namespace tarnvik
