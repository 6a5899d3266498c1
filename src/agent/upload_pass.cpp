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
        reportDatabaseLost(ctx, e.failure());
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
    Failure probe;       // why the probe failed; kind None when it answered
};

SalesStep uploadSalesStep(AgentContext& ctx) {
    Station& station = ctx.station;
    QList<int> keys;
    SalesStep step;
    step.backlog = readBacklog(station.database, &keys);
    if (keys.isEmpty())
        return step;
    step.probed = true;
    step.probe = checkInternet(station, ctx.screen);
    ctx.vConexaoInternet = !step.probe.failed();
    if (!step.probe.failed())
        step.sales = uploadPendingSales(station, ctx.web.uploads, ctx.screen, keys);
    else
        step.sales.pending = int(keys.size());
    return step;
}

// "4 de 6 vendas com falha (1 status HTTP de erro, 3 resposta inválida):
// <the first failure, explained>; e mais 3 motivos": how many failed of each
// kind, the first one's words, and how many other reasons there were. The
// log keeps every failure's own line.
QString salesFailureText(const Station& station, const SalesUploadResult& sales) {
    QString text = QStringLiteral("%1 de %2 vendas com falha").arg(sales.failed).arg(sales.pending);
    if (sales.failures.isEmpty())
        return text;
    if (sales.failures.size() > 1) {
        QList<FailureKind> kinds;
        QList<int> counts;
        for (const Failure& f : sales.failures) {
            const qsizetype i = kinds.indexOf(f.kind);
            if (i < 0) {
                kinds.append(f.kind);
                counts.append(1);
            } else {
                ++counts[i];
            }
        }
        QStringList parts;
        for (qsizetype i = 0; i < kinds.size(); ++i)
            parts.append(QStringLiteral("%1 %2").arg(counts[i]).arg(failureKindText(kinds[i])));
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    text += QStringLiteral(": ") + explainServiceFailure(station, sales.failures.first());
    // Sales that failed in the same words count as one reason.
    QStringList reasons;
    for (const Failure& f : sales.failures)
        if (!reasons.contains(f.text))
            reasons.append(f.text);
    if (const qsizetype more = reasons.size() - 1; more > 0)
        text += more == 1 ? QStringLiteral("; e mais 1 motivo")
                          : QStringLiteral("; e mais %1 motivos").arg(more);
    return text;
}

void showSalesOutcome(AgentContext& ctx, const SalesStep& step) {
    const SalesUploadResult& sales = step.sales;
    ProgressBoard& board = ctx.screen.board;
    if (!sales.copyFileFailure.isEmpty())
        board.noteOnce(kRequestCopyFileName, sales.copyFileFailure);
    if (sales.failed > 0 || sales.interrupted)
        ctx.lastSalesFailure = salesFailureText(ctx.station, sales);
    else if (sales.pending == 0 || (step.probed && !step.probe.failed()))
        ctx.lastSalesFailure.clear();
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
        pass.failure =
            sales.failures.isEmpty() ? FailureKind::BadAnswer : sales.failures.first().kind;
    } else if (step.probed && step.probe.failed()) {
        pass.failed = true;
        pass.failure = step.probe.kind;
    }
}

// A step raised `error`.
void countFailure(UploadPassResult& pass, const std::exception_ptr& error) {
    pass.tried = true;
    pass.failed = true;
    pass.failure = failureOf(error, FailureKind::BadAnswer).kind;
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
                throw FailureError(
                    QStringLiteral("Parâmetros obrigatórios não informados: BASEUrl ou Franquia")
                        .toStdString(),
                    FailureKind::Settings);

            // The backlog read at the start: it says whether withdrawals
            // are pending (one found meanwhile goes at the next tick), and
            // while nothing is sent it still stands at the pass's end.
            std::optional<Backlog> backlog;
            bool sent = false;
            try {
                const SalesStep sales = uploadSalesStep(ctx);
                backlog = sales.backlog;
                sent = sales.probed && !sales.probe.failed();
                showSalesOutcome(ctx, sales);
                countSales(pass, sales, ctx.clock.now());
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return pass;
                const Failure why = failureOf(std::current_exception(), FailureKind::BadAnswer);
                const QString message = why.text;
                countFailure(pass, std::current_exception());
                board.clearLog();
                board.append(QStringLiteral("Erro ao Enviar dados para o Servidor. Motivo: ") +
                             message);
                ctx.lastSalesFailure = message;
            }

            Failure withdrawalFailure;
            try {
                if (!backlog || backlog->withdrawals > 0) {
                    sent = true;
                    uploadPendingWithdrawals(station, ctx.web.uploads, ctx.screen,
                                             ctx.withdrawalUploadFlag, ctx.clock);
                }
            } catch (...) {
                if (handledAsLostConnection(ctx, std::current_exception()))
                    return pass;
                withdrawalFailure = failureOf(std::current_exception(), FailureKind::BadAnswer);
                countFailure(pass, std::current_exception());
                board.append(QStringLiteral("Erro ao Enviar sangrias: ") + withdrawalFailure.text);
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
            board.setError(!withdrawalFailure.failed()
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
