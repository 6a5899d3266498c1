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

void TM_SincronizaEnviaTimer(AgentContext& ctx) {
    ctx.scheduler.disableUploadTimer();
    ReenableTimers reenable(ctx.scheduler);

    if (ctx.settings.isClientTerminal())
        return;

    try {
        if (!ctx.database.isOpen())
            return;
        if (ctx.branch.envia() == 1) {
            if (ctx.settings.vBASEUrl.isEmpty() || ctx.settings.vFranquia.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("Parâmetros obrigatórios não informados: BASEUrl ou Franquia")
                        .toStdString());

            try {
                SincronizaEnviaOTIMIZADO(ctx);
                ctx.board.setError(QString());
            } catch (...) {
                const QString message = errorText(std::current_exception());
                ctx.board.setStatus(QStringLiteral("Erro ao Enviar Dados"));
                ctx.board.clearLog();
                ctx.board.append(QStringLiteral("Erro ao Enviar dados para o Servidor. Motivo: ") +
                                 message);
                ctx.board.setError(message);
            }

            try {
                SincronizaSangriasEnvia(ctx);
            } catch (...) {
                const QString message = errorText(std::current_exception());
                ctx.board.append(QStringLiteral("Erro ao Enviar sangrias: ") + message);
                ctx.board.setError(message);
            }
        }
        ctx.board.setStatus(kMonitoring);
    } catch (...) {
        ctx.board.setStatus(kMonitoring);
        ctx.board.append(QStringLiteral("Erro inesperado no processo: ") +
                         errorText(std::current_exception()));
    }
}

} // namespace tarnvik
