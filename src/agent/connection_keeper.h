#pragma once
// Keeps the store database connected: a connection that failed at start or
// died under a statement is opened again at growing intervals (1 s up to
// 30 s), the Branch record read again once it is open, and the state shown
// on the window's status line and error field, never in a dialog.
#include "agent/agent_context.h"

namespace tarnvik {

// True when the connection is open, reopening it first when it is lost and
// its next attempt is due. Shows the state. Throws nothing.
bool keepDatabaseConnected(AgentContext& ctx);

// A statement met a dead attachment (or the open failed): close it, schedule
// the next attempt and show why.
void reportDatabaseLost(AgentContext& ctx, const Failure& why);

} // namespace tarnvik
