#pragma once
#include "shell/agent_context.h"

namespace tarnvik {
// Clients of the branch from "delphi/getclientes", inserted or updated by ID,
// each row committed on its own. Raises nothing.
void ReceberClientes(AgentContext& ctx);
} // namespace tarnvik
