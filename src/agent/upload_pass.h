#pragma once
#include "agent/agent_context.h"

namespace tarnvik {
// The upload pass, run at every tick of TM_SincronizaEnvia: sales, then
// withdrawals, every error reported on the board, both timers re-enabled.
// Raises nothing.
void runUploadPass(AgentContext& ctx);
} // namespace tarnvik
