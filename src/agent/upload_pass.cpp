#include "agent/upload_pass.h"
#include "agent/connection_keeper.h"
#include "agent/metrics_publisher.h"
#include "agent/network_check.h"
#include "agent/technician_text.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/sales_upload.h"
#include "upload/withdrawal_upload.h"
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
    } else if (sales.pending == 0 || (sales.probed && sales.reachable)) {
        ctx.lastSalesFailure.clear();
    }
}

// The sales: the pending numbers read (that cursor closed at once), then,
// when there are any, the service probed, then each sale sent. A service
// that does not answer the probe is not sent to; the timers come back on
// at the pass's end either way.
SalesUploadResult uploadSalesStep(AgentContext& ctx) {
    Station& station = ctx.station;
    const QList<int> keys = station.database.readIntegers(sql::kPendingSaleKeys);
    if (keys.isEmpty())
        return {};
    const bool reachable = checkInternet(station, ctx.screen);
    ctx.vConexaoInternet = reachable;
    SalesUploadResult sales;
    if (reachable)
        sales = uploadPendingSales(station, ctx.web.uploads, ctx.screen, keys);
    else
        sales.pending = int(keys.size());
    sales.probed = true;
    sales.reachable = reachable;
    return sales;
}

} // namespace

void runUploadPass(AgentContext& ctx) {
    // A re-send holds the scheduler paused and sends its rows itself; a
    // pass never runs during one (the engine runs one command at a time).
    ctx.scheduler.disableUploadTimer();
    ReenableTimers reenable(ctx.scheduler);
    UploadPassMetrics metrics(ctx);

    Station& station = ctx.station;
    ProgressBoard& board = ctx.screen.board;
    if (station.settings.role() == TerminalRole::Client)
        return;

    try {
        if (!keepDatabaseConnected(ctx))
            return;
        if (station.branch.envia() == 1) {
            if (station.settings.vBASEUrl.isEmpty() || station.settings.vFranquia.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("Parâmetros obrigatórios não informados: BASEUrl ou Franquia")
                        .toStdString());

            try {
                const SalesUploadResult sales = uploadSalesStep(ctx);
                showSalesOutcome(ctx, sales);
                metrics.sales(sales);
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return;
                const QString message = errorText(std::current_exception());
                metrics.failed(message);
                board.clearLog();
                board.append(QStringLiteral("Erro ao Enviar dados para o Servidor. Motivo: ") +
                             message);
                ctx.lastSalesFailure = message;
            }

            QString withdrawalFailure;
            try {
                uploadPendingWithdrawals(station, ctx.web.uploads, ctx.screen,
                                         ctx.withdrawalUploadFlag, ctx.clock);
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return;
                withdrawalFailure = errorText(std::current_exception());
                metrics.failed(withdrawalFailure);
                board.append(QStringLiteral("Erro ao Enviar sangrias: ") + withdrawalFailure);
            }

            // The sales failure stays in view until a pass succeeds, even
            // when the withdrawal step has rewritten the log meanwhile.
            if (!ctx.lastSalesFailure.isEmpty()) {
                board.setStatus(kSalesError);
                board.setError(ctx.lastSalesFailure);
                return;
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
}

} // namespace tarnvik
