#pragma once
#include "agent/agent_context.h"
#include "ports/outcome.h"

namespace tarnvik {

// What a client terminal is told when it asks for work only the store's
// server terminal does.
inline const QString kClientTerminalRefusal =
    QStringLiteral("este terminal não está habilitado a fazer este tipo de procedimento,você "
                   "pode fazer o reenvio pelo servidor");

// The receive run ("Receber Dados" and the countdown cycle's end): the
// refusals (after their message box, or silently when the settings lack the
// service), clients, then products, the summary, the price list, the
// SINCRONIZADO_EM stamp, the branch refresh and the countdown re-armed. A
// call while a run is under way is refused without a word.
Outcome runReceive(AgentContext& ctx);

} // namespace tarnvik
