#include "agent/upload_pass.h"
#include "agent/backlog.h"
#include "agent/connection_keeper.h"
#include "agent/network_check.h"
#include "agent/technician_text.h"
#include "data/error_text.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "upload/sales_upload.h"
#include "upload/withdrawal_upload.h"
#include "web/web_channel.h"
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

// The sales step: the backlog and the pending numbers read (that
// transaction closed at once), then, when sales are pending, the service
// probed, then each sale sent. A service that does not answer the probe is
// not sent to; the timers come back on at the pass's end either way.
struct SalesStep {
    Backlog backlog; // as it stood when the pass began
    SalesUploadResult sales;
    bool probed = false; // sales were found pending and the service probed
    Reachability reach = Reachability::ServiceDown; // what the probe found
};

SalesStep uploadSalesStep(AgentContext& ctx) {
    Station& station = ctx.station;
    QList<int> keys;
    SalesStep step;
    step.backlog = readBacklog(station.database, &keys);
    if (keys.isEmpty())
        return step;
    step.probed = true;
    step.reach = checkInternet(station, ctx.screen);
    ctx.vConexaoInternet = step.reach == Reachability::Ok;
    if (step.reach == Reachability::Ok)
        step.sales = uploadPendingSales(station, ctx.web.uploads, ctx.screen, keys);
    else
        step.sales.pending = int(keys.size());
    return step;
}

void showSalesOutcome(AgentContext& ctx, const SalesStep& step) {
    const SalesUploadResult& sales = step.sales;
    ProgressBoard& board = ctx.screen.board;
    if (!sales.copyFileFailure.isEmpty())
        board.noteOnce(kRequestCopyFileName, sales.copyFileFailure);
    if (sales.failed > 0 || sales.interrupted) {
        ctx.lastSalesFailure =
            QStringLiteral("%1 de %2 vendas com falha: ").arg(sales.failed).arg(sales.pending) +
            explainServiceFailure(ctx.station, sales.firstFailure);
    } else if (sales.pending == 0 || (step.probed && step.reach == Reachability::Ok)) {
        ctx.lastSalesFailure.clear();
    }
}

// The metrics' kind of a failure, from the fact that travelled with it.
FailureKind failureKindOf(SaleFailure reason) {
    switch (reason) {
    case SaleFailure::None:
        return FailureKind::None;
    case SaleFailure::NoRoute:
        return FailureKind::NoInternet;
    case SaleFailure::NoAnswer:
        return FailureKind::ServiceDown;
    case SaleFailure::Tls:
        return FailureKind::Tls;
    case SaleFailure::ErrorStatus:
        return FailureKind::HttpStatus;
    case SaleFailure::BadAnswer:
        return FailureKind::BadAnswer;
    case SaleFailure::Database:
    case SaleFailure::Setting:
        // Not the service's fault, but the metric has no kind for this side's
        // own failures (the database's health has metrics of its own): they
        // count as an answer the agent could not use, as they always have.
        return FailureKind::BadAnswer;
    }
    return FailureKind::BadAnswer;
}

// A step's exception: the channel's reason; anything else (an answer that
// was no acknowledgement, a database error, a refused setting) counts as an
// answer the agent could not use, as above.
FailureKind failureKindOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        return failureKindOf(saleFailureOf(e));
    } catch (...) {
        return FailureKind::BadAnswer;
    }
}

// The sales step's facts, as the metrics count them.
void countSales(UploadPassResult& pass, const SalesStep& step, const QDateTime& now) {
    const SalesUploadResult& sales = step.sales;
    pass.tried = true;
    pass.salesAcknowledged = std::max(0, sales.sent);
    pass.salesFailed = std::max(0, sales.failed);
    if (sales.sent > 0)
        pass.acknowledgedAt = now;
    if (sales.failed > 0 || sales.interrupted) {
        pass.failed = true;
        pass.failure = failureKindOf(sales.firstFailureReason);
    } else if (step.probed && step.reach != Reachability::Ok) {
        pass.failed = true;
        pass.failure = step.reach == Reachability::NoInternet ? FailureKind::NoInternet
                                                              : FailureKind::ServiceDown;
    }
}

// A step raised `error`.
void countFailure(UploadPassResult& pass, const std::exception_ptr& error) {
    pass.tried = true;
    pass.failed = true;
    pass.failure = failureKindOf(error);
}

} // namespace

UploadPassResult runUploadPass(AgentContext& ctx) {
    // A re-send holds the scheduler paused and sends its rows itself; a
    // pass never runs during one (the engine runs one command at a time).
    ctx.scheduler.disableUploadTimer();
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

            // The backlog read at the start: it says whether withdrawals
            // are pending (one found meanwhile goes at the next tick), and
            // while nothing is sent it still stands at the pass's end.
            std::optional<Backlog> backlog;
            bool sent = false;
            try {
                const SalesStep sales = uploadSalesStep(ctx);
                backlog = sales.backlog;
                sent = sales.probed && sales.reach == Reachability::Ok;
                showSalesOutcome(ctx, sales);
                countSales(pass, sales, ctx.clock.now());
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return pass;
                const QString message = errorText(std::current_exception());
                countFailure(pass, std::current_exception());
                board.clearLog();
                board.append(QStringLiteral("Erro ao Enviar dados para o Servidor. Motivo: ") +
                             message);
                ctx.lastSalesFailure = message;
            }

            QString withdrawalFailure;
            try {
                if (!backlog || backlog->withdrawals > 0) {
                    sent = true;
                    uploadPendingWithdrawals(station, ctx.web.uploads, ctx.screen,
                                             ctx.withdrawalUploadFlag, ctx.clock);
                }
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return pass;
                withdrawalFailure = errorText(std::current_exception());
                countFailure(pass, std::current_exception());
                board.append(QStringLiteral("Erro ao Enviar sangrias: ") + withdrawalFailure);
            }

            if (!sent)
                pass.backlog = backlog;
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
