#pragma once
#include "shell/agent_context.h"

namespace tarnvik {

// conexao_internet: refreshes the IP and address-type labels, probes the web
// service under the busy cursor, stores the result in vConexaoInternet and
// shows "Internet OK" (green) or "Sem Internet" (red). A failure to write the
// connectivity log propagates, leaving vConexaoInternet as it was.
void conexao_internet(AgentContext& ctx);

} // namespace tarnvik
