#pragma once
// "Reenviar Vendas": one operator's sales of one date deleted on the web
// service and sent again, behind a supervisor's password.
#include "agent/agent_context.h"
#include "agent/resend_steps.h"
#include "agent/supervisor_permission.h"
#include "ports/outcome.h"

namespace tarnvik {

// The command (btnEnviarVendasClick): refusals, the supervisor, the delete
// and local reset (clearSalesOnServer), the re-send (resendPendingSales).
// The scheduler is paused from the supervisor's approval to the end and
// resumed however it ends. An error of the re-send propagates, for the
// engine's handler to show. Outcome::Asked while the supervisor is asked.
Outcome runSalesResend(AgentContext& ctx, SupervisorPermission& permission,
                       const ResendRequest& request);

// The delete request on the web service and the reset of the local marks.
// Refused after its box when there is nothing to delete or the delete fails.
Outcome clearSalesOnServer(AgentContext& ctx, const ResendRequest& request);

// Sends the operator's pending sales of the date one by one and applies each
// acknowledgement. Errors propagate. Returns how many of those sales are
// still pending when it ends.
int resendPendingSales(AgentContext& ctx, const ResendRequest& request);

} // namespace tarnvik
