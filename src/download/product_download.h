#pragma once
#include "shell/agent_context.h"

namespace tarnvik {
// Products of the branch from "delphi/getprodutospdvquelmaris", inserted or
// updated by EAN, each row committed on its own. Raises nothing.
void ReceberProdutos(AgentContext& ctx);
} // namespace tarnvik
