#include "agent/upload_pass.h"
#include "agent/connection_keeper.h"
#include "agent/technician_text.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "metrics/failure_kind.h"
#include "upload/sales_upload.h"
#include "upload/withdrawal_upload.h"
#include <algorithm>
#include <exception>

namespace tarnvik {

namespace {

const QString kMonitoring = QStringLiteral("Monitorando Sincronização...");
const QString kSalesError = QStringLiteral("Erro ao Enviar Dados");

// Whatever the pass did, the next one comes a tick after it ended. The
// countdown is not the pass's business: it keeps counting, so the receive
// run comes on time however the uploads fare.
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

// A dead attachment: the keeper takes over. Anything else is the caller's.
bool handledAsLostConnection(AgentContext& ctx, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DbError& e) {
        if (!e.connectionLost())
            return false;
        reportDatabaseLost(ctx, errorText(e));
        return true;
    } catch (...) {
        return false;
    }
}

void showSalesOutcome(AgentContext& ctx, const SalesUploadResult& sales) {
    ProgressBoard& board = ctx.screen.board;
    if (!sales.copyFileFailure.isEmpty())
        board.noteOnce(kRequestCopyFileName, sales.copyFileFailure);
    if (sales.failed > 0 || sales.interrupted) {
        ctx.lastSalesFailure =
            QStringLiteral("%1 de %2 vendas com falha: ").arg(sales.failed).arg(sales.pending) +
            explainServiceFailure(ctx.station, sales.firstFailure);
    } else if (sales.pending == 0 || (sales.probed && sales.reach == Reachability::Ok)) {
        ctx.lastSalesFailure.clear();
    }
}

// The sales step's facts, as the metrics count them.
void countSales(UploadPassResult& pass, const SalesUploadResult& sales, const QDateTime& now) {
    pass.tried = true;
    pass.salesAcknowledged = std::max(0, sales.sent);
    pass.salesFailed = std::max(0, sales.failed);
    if (sales.sent > 0)
        pass.acknowledgedAt = now;
    if (sales.failed > 0 || sales.interrupted) {
        pass.failed = true;
        pass.failure = classifyServiceFailure(sales.firstFailure);
    } else if (sales.probed && sales.reach != Reachability::Ok) {
        pass.failed = true;
        pass.failure = sales.reach == Reachability::NoInternet ? FailureKind::NoInternet
                                                               : FailureKind::ServiceDown;
    }
}

// A step raised: `raw` is its message.
void countFailure(UploadPassResult& pass, const QString& raw) {
    pass.tried = true;
    pass.failed = true;
    pass.failure = classifyServiceFailure(raw);
}

} // namespace

std::optional<UploadPassResult> runUploadPass(AgentContext& ctx) {
    ctx.scheduler.disableUploadTimer();
    // A re-send holds the scheduler paused and sends those rows itself; a
    // pass never runs during one (the engine runs one command at a time), and
    // this says so where it matters.
    if (ctx.resendFlag.busy())
        return std::nullopt;
    ReenableTimers reenable(ctx.scheduler);
    UploadPassResult pass;

    Station& station = ctx.station;
    ProgressBoard& board = ctx.screen.board;
    if (station.settings.role() == TerminalRole::Client)
        return pass;

    try {
        if (!keepDatabaseConnected(ctx))
            return pass;
        if (station.branch.envia() == 1) {
            if (station.settings.vBASEUrl.isEmpty() || station.settings.vFranquia.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("Parâmetros obrigatórios não informados: BASEUrl ou Franquia")
                        .toStdString());

            try {
                const SalesUploadResult sales =
                    uploadPendingSales(station, ctx.web.channel2, ctx.screen, ctx.scheduler);
                if (sales.probed)
                    ctx.vConexaoInternet = sales.reach == Reachability::Ok;
                showSalesOutcome(ctx, sales);
                countSales(pass, sales, ctx.clock.now());
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return pass;
                const QString message = errorText(std::current_exception());
                countFailure(pass, message);
                board.clearLog();
                board.append(QStringLiteral("Erro ao Enviar dados para o Servidor. Motivo: ") +
                             message);
                ctx.lastSalesFailure = message;
            }

            QString withdrawalFailure;
            try {
                uploadPendingWithdrawals(station, ctx.web.channel2, ctx.screen,
                                         ctx.withdrawalUploadFlag, ctx.clock);
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return pass;
                withdrawalFailure = errorText(std::current_exception());
                countFailure(pass, withdrawalFailure);
                board.append(QStringLiteral("Erro ao Enviar sangrias: ") + withdrawalFailure);
            }

            // The sales failure stays in view until a pass succeeds, even
            // when the withdrawal step has rewritten the log meanwhile.
            if (!ctx.lastSalesFailure.isEmpty()) {
                board.setStatus(kSalesError);
                board.setError(ctx.lastSalesFailure);
                return pass;
            }
            board.setError(withdrawalFailure.isEmpty()
                               ? QString()
                               : QStringLiteral("Sangrias: ") +
                                     explainServiceFailure(station, withdrawalFailure));
        }
        board.setStatus(kMonitoring);
    } catch (...) {
        board.setStatus(kMonitoring);
        board.append(QStringLiteral("Erro inesperado no processo: ") +
                     errorText(std::current_exception()));
    }
    return pass;
}

} // namespace tarnvik
