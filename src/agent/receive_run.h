#pragma once
#include "agent/agent_context.h"
#include "ports/outcome.h"

namespace tarnvik {

// What a client terminal is told when it asks for work only the store's
// server terminal does.
inline const QString kClientTerminalRefusal =
    QStringLiteral("este terminal não está habilitado a fazer este tipo de procedimento,você "
                   "pode fazer o reenvio pelo servidor");

// Who started a receive run: the countdown's run keeps "Recebendo Dados" on
// the countdown label while it downloads, then shows "Pause"; a click's run
// shows "Pause" throughout.
enum class ReceiveStart { Click, Countdown };

// The receive run ("Receber Dados" and the countdown cycle's end): the
// refusals (after their message box, or silently when the settings lack the
// service), clients, then products, the summary, the price list, the
// SINCRONIZADO_EM stamp, the branch refresh and the countdown re-armed. The
// board says a run is under way from the pause to the countdown armed again.
// A call while a run is under way is refused without a word. Whoever asks
// for a run takes AgentContext::receiveClaim first (the engine for a click,
// the countdown cycle for its own).
Outcome runReceive(AgentContext& ctx, ReceiveStart start = ReceiveStart::Click);

} // namespace tarnvik
