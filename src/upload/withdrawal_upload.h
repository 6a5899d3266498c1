#pragma once
#include "shell/agent_context.h"

namespace tarnvik {

// All pending withdrawals in one request; each acknowledged id is marked and
// committed before the next. Nothing is caught here: the caller reports.
// A nested call while one runs returns at once (re-entry guard).
void SincronizaSangriasEnvia(AgentContext& ctx);

// vTimeOut converted strictly; throws std::runtime_error naming the text.
int strictTimeout(const QString& vTimeOut);

} // namespace tarnvik
