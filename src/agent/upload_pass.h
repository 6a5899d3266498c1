#pragma once
#include "shell/agent_context.h"

namespace tarnvik {
// The upload pass, run at every tick of TM_SincronizaEnvia: sales, then
// withdrawals, every error reported on the board, both timers re-enabled.
void TM_SincronizaEnviaTimer(AgentContext& ctx);
} // namespace tarnvik
