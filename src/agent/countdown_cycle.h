#pragma once
#include "shell/agent_context.h"

namespace tarnvik {
// The countdown cycle, run at every tick of TM_ContagemRegressiva: one step
// down, and at zero the reachability check and, on the server terminal whose
// branch may receive, the receive run.
void TM_ContagemRegressivaTimer(AgentContext& ctx);
} // namespace tarnvik
