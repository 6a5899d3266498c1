#pragma once
#include "shell/agent_context.h"

namespace tarnvik {
// The receive run ("Receber Dados" and the countdown cycle end): refusals end
// it with SilentAbort (after their message box); clients, then products, the
// summary, the price list, the SINCRONIZADO_EM stamp, the branch refresh and
// the countdown re-armed. A call while a run is under way does nothing.
void btnSincronizarClick(AgentContext& ctx);
} // namespace tarnvik
