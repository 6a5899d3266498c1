#include "agent/upload_pass.h"
#include "data/error_text.h"
#include "upload/sales_upload.h"
#include "upload/withdrawal_upload.h"
#include <exception>

namespace tarnvik {

namespace {

const QString kMonitoring = QStringLiteral("Monitorando Sincronização...");

// Whatever the pass did, the next one comes a tick after it ended, and a
// countdown paused by the sales upload goes on from where it stopped.
class ReenableTimers {
  public:
    explicit ReenableTimers(Scheduler& s) : m_s(s) {}
    ~ReenableTimers() {
        m_s.enableUploadTimer();
        m_s.enableCountdownTimer();
    }
    ReenableTimers(const ReenableTimers&) = delete;
    ReenableTimers& operator=(const ReenableTimers&) = delete;

  private:
    Scheduler& m_s;
};

} // namespace

void runUploadPass(AgentContext& ctx) {
    ctx.scheduler.disableUploadTimer();
    ReenableTimers reenable(ctx.scheduler);

    Station& station = ctx.station;
    ProgressBoard& board = ctx.screen.board;
    if (station.settings.role() == TerminalRole::Client)
        return;

    try {
        if (!station.database.isOpen())
            return;
        if (station.branch.envia() == 1) {
            if (station.settings.vBASEUrl.isEmpty() || station.settings.vFranquia.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("Parâmetros obrigatórios não informados: BASEUrl ou Franquia")
                        .toStdString());

            try {
                const SalesUploadResult sales =
                    uploadPendingSales(station, ctx.web.channel2, ctx.screen, ctx.scheduler);
                if (sales.probed)
                    ctx.vConexaoInternet = sales.reachable;
                board.setError(QString());
            } catch (...) {
                const QString message = errorText(std::current_exception());
                board.setStatus(QStringLiteral("Erro ao Enviar Dados"));
                board.clearLog();
                board.append(QStringLiteral("Erro ao Enviar dados para o Servidor. Motivo: ") +
                             message);
                board.setError(message);
            }

            try {
                uploadPendingWithdrawals(station, ctx.web.channel2, ctx.screen,
                                         ctx.withdrawalUploadFlag, ctx.clock);
            } catch (...) {
                const QString message = errorText(std::current_exception());
                board.append(QStringLiteral("Erro ao Enviar sangrias: ") + message);
                board.setError(message);
            }
        }
        board.setStatus(kMonitoring);
    } catch (...) {
        board.setStatus(kMonitoring);
        board.append(QStringLiteral("Erro inesperado no processo: ") +
                     errorText(std::current_exception()));
    }
}

} // namespace tarnvik
