#include "agent/countdown_cycle.h"

#include "agent/network_check.h"
#include "agent/receive_run.h"

namespace tarnvik {

ReceiveRunResult runCountdownStep(AgentContext& ctx) {
    Scheduler& scheduler = ctx.scheduler;
    if (!scheduler.countDown())
        return {};

    // Cycle end.
    ctx.screen.board.clearLog();
    scheduler.setCountdownArmed(false);
    ctx.vConexaoInternet = !checkInternet(ctx.station, ctx.screen).failed();
    if (!ctx.vConexaoInternet) {
        scheduler.setCountdownArmed(true);
        return {};
    }
    scheduler.setCountdownArmed(true);
    scheduler.enableUploadTimer();

    if (ctx.station.branch.recebe() != 1)
        return {};
    // Only the store's server terminal downloads on its own; the others get
    // their master data from it.
    // A click's run already waiting (or running) stands for this one: two
    // runs never come one after the other for one cycle end.
    ReceiveRunResult run;
    if (ctx.station.settings.role() == TerminalRole::ServerWithDownload &&
        ctx.receiveClaim->tryClaim()) {
        const ClaimRelease release(*ctx.receiveClaim);
        ctx.screen.board.setCountdown(QStringLiteral("Recebendo Dados"));
        run = runReceive(ctx, ReceiveStart::Countdown);
    }
    scheduler.setCountdownArmed(true);
    return run;
}

} // namespace tarnvik
