#pragma once
#include "agent/agent_context.h"
#include "agent/backlog.h"
#include "metrics/sync_stats.h"
#include <QDateTime>
#include <optional>

namespace tarnvik {

// What one upload pass did, as the pass returns it; the engine hands it to
// the metrics publisher.
struct UploadPassResult {
    // The pass reached its uploads (or the step before them failed): it
    // counts as a passing or a failing one. A pass that found nothing to do
    // (a client terminal, no database, uploads off) leaves the count alone.
    bool tried = false;
    bool failed = false;
    // The kind of the pass's last failure; empty when nothing failed.
    std::optional<FailureKind> failure;
    int salesAcknowledged = 0;
    int salesFailed = 0;
    QDateTime acknowledgedAt; // when the sales were acknowledged
    // The backlog the pass read before it began, when nothing it did since
    // could have changed it (nothing was pending, or nothing was sent): the
    // publisher shows it without asking the database again.
    std::optional<Backlog> backlog;
};

// The upload pass, run at every tick of TM_SincronizaEnvia: sales, then
// withdrawals, every error reported on the board, both timers re-enabled.
// Raises nothing.
UploadPassResult runUploadPass(AgentContext& ctx);

} // namespace tarnvik
