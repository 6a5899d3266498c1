#pragma once
#include "shell/agent_context.h"

namespace tarnvik {
inline const QString kPriceListFileName = QStringLiteral("listagemCSV.txt");
// Rewrites listagemCSV.txt in ctx.appDir from the produtos table. File errors
// are silent; database errors are raised (DbError).
void atualizaTerminalPrecos(AgentContext& ctx);
} // namespace tarnvik
