#pragma once
#include "agent/agent_context.h"
#include "agent/receive_run.h"

namespace tarnvik {
// The countdown cycle, run at every tick of TM_ContagemRegressiva: one step
// down, and at zero the reachability check and, on the server terminal whose
// branch may receive, the receive run. A failure to write the connectivity
// log propagates. Returns the receive run's result (Refused when none ran).
ReceiveRunResult runCountdownStep(AgentContext& ctx);
} // namespace tarnvik
