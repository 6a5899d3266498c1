#pragma once
// "Reenviar Sangrias": every withdrawal of one date deleted on the web
// service, marked pending again and sent by the withdrawal upload, behind a
// supervisor's password.
#include "agent/agent_context.h"
#include "agent/resend_steps.h"
#include "agent/supervisor_permission.h"
#include "ports/outcome.h"

namespace tarnvik {

// The command (btnEnviaSangriasClick): refusals, the supervisor, the deletes
// and local reset (clearWithdrawalsOnServer), then the withdrawal upload. The
// scheduler is paused while it runs and resumed however it ends. An error of
// the upload propagates, for the window's handler to show.
Outcome runWithdrawalsResend(AgentContext& ctx, SupervisorPermission& permission,
                             const ResendRequest& request);

// One delete request per terminal among the date's withdrawals, and the
// reset of every withdrawal of the date. Refused after its box when there is
// nothing to delete or a delete fails.
Outcome clearWithdrawalsOnServer(AgentContext& ctx, const ResendRequest& request);

} // namespace tarnvik
