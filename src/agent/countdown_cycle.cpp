#include "agent/countdown_cycle.h"

#include "shell/network_check.h"
#include "download/receive_run.h"

namespace tarnvik {

void TM_ContagemRegressivaTimer(AgentContext& ctx) {
    Scheduler& scheduler = ctx.scheduler;
    if (!scheduler.countDown())
        return;

    // Cycle end.
    ctx.board.clearLog();
    scheduler.Sincronizando_em(false);
    conexao_internet(ctx);
    if (!ctx.vConexaoInternet) {
        scheduler.Sincronizando_em(true);
        return;
    }
    scheduler.Sincronizando_em(true);
    scheduler.enableUploadTimer();

    if (ctx.branch.recebe() != 1)
        return;
    // Only the store's server terminal downloads on its own; the others get
    // their master data from it.
    if (ctx.settings.vTERMINAL == QLatin1String("1")) {
        ctx.board.setCountdown(QStringLiteral("Recebendo Dados"), true);
        btnSincronizarClick(ctx);
    }
    scheduler.Sincronizando_em(true);
}

} // namespace tarnvik
