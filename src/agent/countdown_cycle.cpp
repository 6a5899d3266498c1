#include "agent/countdown_cycle.h"

#include "agent/network_check.h"
#include "agent/receive_run.h"

namespace tarnvik {

void runCountdownStep(AgentContext& ctx) {
    Scheduler& scheduler = ctx.scheduler;
    if (!scheduler.countDown())
        return;

    // Cycle end.
    ctx.screen.board.clearLog();
    scheduler.setCountdownArmed(false);
    ctx.vConexaoInternet = checkInternet(ctx.station, ctx.screen);
    if (!ctx.vConexaoInternet) {
        scheduler.setCountdownArmed(true);
        return;
    }
    scheduler.setCountdownArmed(true);
    scheduler.enableUploadTimer();

    if (ctx.station.branch.recebe() != 1)
        return;
    // Only the store's server terminal downloads on its own; the others get
    // their master data from it.
    if (ctx.station.settings.role() == TerminalRole::ServerWithDownload) {
        ctx.screen.board.setCountdown(QStringLiteral("Recebendo Dados"));
        runReceive(ctx);
    }
    scheduler.setCountdownArmed(true);
}

} // namespace tarnvik
