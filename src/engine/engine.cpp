#include "engine/engine.h"

#include "agent/agent_context.h"
#include "agent/countdown_cycle.h"
#include "agent/link_watchdog.h"
#include "agent/metrics_publisher.h"
#include "agent/receive_run.h"
#include "agent/sales_resend.h"
#include "agent/upload_pass.h"
#include "agent/withdrawals_resend.h"
#include "data/closing.h"
#include "data/quit_deadline.h"
#include "ports/handler_errors.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <map>
#include <optional>
#include <stdexcept>

namespace tarnvik {

namespace {

// The engine's side of the dialogs seam: a box goes to the window, which
// shows it while the engine goes on. The engine's commands put no question
// through here (the supervisor's password has its own port, answered
// later); one that did would be a programming error, said as such.
class PublishedDialogs : public UserDialogs {
  public:
    explicit PublishedDialogs(Engine& engine) : m_engine(engine) {}

    void message(Icon icon, const QString& caption, const QString& text) override {
        emit m_engine.messageWanted(icon, caption, text);
    }
    Answer question(const QString&, const QString& text, Answer) override {
        throw std::logic_error("pergunta sem resposta possível no motor: " + text.toStdString());
    }
    std::optional<QString> password(const QString&, const QString& label, QChar) override {
        throw std::logic_error("senha pedida pelo motor: " + label.toStdString());
    }
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&) override {
        throw std::logic_error("arquivo pedido pelo motor");
    }
    std::optional<QString> openFileName(const QString&, const QString&, const QString&) override {
        throw std::logic_error("arquivo pedido pelo motor");
    }

  private:
    Engine& m_engine;
};

// The supervisor is asked through the window: the request is published with a
// ticket, the command's continuation kept until the answer comes back.
class PublishedPermission : public SupervisorPermission {
  public:
    explicit PublishedPermission(Engine& engine) : m_engine(engine) {}

    void request(Answer answer) override {
        const int ticket = ++m_lastTicket;
        m_waiting.emplace(ticket, std::move(answer));
        emit m_engine.permissionWanted(ticket);
    }
    // The continuation of `ticket`, taken out; empty when unknown.
    Answer take(int ticket) {
        const auto it = m_waiting.find(ticket);
        if (it == m_waiting.end())
            return {};
        Answer answer = std::move(it->second);
        m_waiting.erase(it);
        return answer;
    }

  private:
    Engine& m_engine;
    int m_lastTicket = 0;
    std::map<int, Answer> m_waiting;
};

// Keeps a re-send's claim for as long as any copy lives: the command's own,
// and the continuation kept while the supervisor is asked.
struct ClaimHold {
    explicit ClaimHold(RunClaim& claim) : release(claim) {}
    ClaimRelease release;
};

// The supervisor asked on behalf of a re-send whose claim is held until the
// answer has been dealt with.
class HeldPermission : public SupervisorPermission {
  public:
    HeldPermission(SupervisorPermission& inner, RunClaim& claim)
        : m_inner(inner), m_hold(std::make_shared<ClaimHold>(claim)) {}

    void request(Answer answer) override {
        m_inner.request(
            [answer = std::move(answer), hold = m_hold](bool granted) { answer(granted); });
    }

  private:
    SupervisorPermission& m_inner;
    std::shared_ptr<ClaimHold> m_hold;
};

BranchView viewOf(const BranchRecord& b) {
    BranchView view;
    if (b.hasRow() && !b.value(QStringLiteral("ID")).isNull())
        view.id = QString::number(b.id());
    view.razaoSocial = b.razaoSocial();
    view.sincronizadoEm = b.sincronizadoEm();
    return view;
}

} // namespace

// Everything the engine's thread owns, made and destroyed there: the
// connection and the scheduler's timers belong to the thread that made them.
class Engine::Core {
  public:
    Core(Engine& engine, const EngineSetup& setup)
        : engine(engine), dialogs(engine), permission(engine), scheduler(engine.board()),
          ctx(engine.board(), scheduler, dialogs), publisher(ctx, engine.m_published) {
        ctx.station.appDir = setup.appDir;
        ctx.station.dataDir = setup.dataDir;
        ctx.station.secrets = setup.secrets;
        ctx.receiveClaim = engine.m_receiveClaim;
        // The hourglass of the reachability probe is the window's to show.
        ctx.screen.setBusyCursor = [&engine](bool busy) { emit engine.busyCursorWanted(busy); };
        ctx.station.database.watchSteps(engine.m_linkWatch);
        if (!setup.startTimers)
            scheduler.disableUploadTimer();
        // An error that escapes a handler of this thread is shown like any
        // command's: no widget is ever made here.
        escapedErrorSink() = [this](const QString& message) {
            dialogs.error(kHandlerErrorCaption, message);
        };
        QObject::connect(&scheduler, &Scheduler::uploadTick, &scheduler,
                         [this] { this->engine.run([](Core& core) { core.uploadPass(); }); });
        QObject::connect(&scheduler, &Scheduler::countdownTick, &scheduler,
                         [this] { this->engine.run([](Core& core) { core.countdownStep(); }); });
        // While the uploads are stopped ("Parar Servidor") no pass reads the
        // backlog: the line and the metrics follow the database all the
        // same, by the one statement an idle tick costs.
        pausedWatch.setInterval(Scheduler::kIntervalMs);
        QObject::connect(&pausedWatch, &QTimer::timeout, &scheduler, [this] {
            this->engine.run([](Core& core) {
                if (!core.scheduler.uploadTimerEnabled())
                    core.publisher.publish();
            });
        });
        if (setup.startTimers)
            pausedWatch.start();
    }

    ~Core() { escapedErrorSink() = {}; }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void uploadPass() {
        // What the pass did is published once it has ended, however it
        // ended, a reconnection included: the metrics file and the backlog
        // line (src/agent/metrics_publisher.h).
        std::optional<UploadPassResult> pass;
        reportHandlerErrors(dialogs, [this, &pass] { pass = runUploadPass(ctx); });
        if (pass) // the pass raises nothing; were it to, nothing is counted
            publisher.uploadPassEnded(*pass);
        publishBranch();
    }

    void countdownStep() {
        ReceiveRunResult run;
        reportHandlerErrors(dialogs, [this, &run] { run = runCountdownStep(ctx); });
        publisher.receiveRunEnded(run);
        publishBranch();
    }

    void publishBranch() {
        const BranchView view = viewOf(ctx.station.branch);
        emit engine.branchShown(view);
    }

    Engine& engine;
    PublishedDialogs dialogs;
    PublishedPermission permission;
    Scheduler scheduler;
    AgentContext ctx;
    MetricsPublisher publisher;
    QTimer pausedWatch;
};

Engine::Engine(EngineSetup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_published(std::make_shared<PublishedMetrics>()),
      m_anchor(new QObject) {
    // What the engine publishes crosses to the window's thread as queued
    // signals: their argument types must be known by name.
    qRegisterMetaType<UserDialogs::Icon>("tarnvik::UserDialogs::Icon");
    qRegisterMetaType<StartView>("tarnvik::StartView");
    qRegisterMetaType<BranchView>("tarnvik::BranchView");
    qRegisterMetaType<QList<OperatorEntry>>("QList<tarnvik::OperatorEntry>");
    qRegisterMetaType<ProgressBoard::Tone>("tarnvik::ProgressBoard::Tone");
    m_thread.setObjectName(QStringLiteral("tarnvik-engine"));
    m_anchor->moveToThread(&m_thread);
}

Engine::~Engine() {
    // The thread uses this object's members to its end: while it still runs
    // nothing else is safe, and waiting for it may take as long as the
    // kernel takes to give up a dead link. So the process ends instead.
    if (!stop(quitWaitMs(kStopWaitMs)))
        endProcessNow(QStringLiteral("O motor não terminou a tempo"));
    // An attach given up on a link that froze may still wait in the client.
    if (!waitForAttaches(quitWaitMs(kStopWaitMs)))
        endProcessNow(QStringLiteral("Uma conexão com o banco de dados não terminou a tempo"));
    delete m_anchor;
}

void Engine::start() {
    if (m_thread.isRunning())
        return;
    m_watchdog = std::make_unique<LinkWatchdog>(m_linkWatch, m_published, m_setup.stuckStepAbortMs);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_anchor,
        [this] {
            m_core = new Core(*this, m_setup);
            StartView view;
            Core& core = *m_core;
            reportHandlerErrors(core.dialogs, [&] {
                const StartResult result = runStartSteps(core.ctx);
                view.roleLabel = result.roleLabel;
                view.pathLabel = result.pathLabel;
            });
            view.database = core.ctx.station.database.parameters();
            if (!m_setup.startTimers) {
                core.scheduler.disableUploadTimer();
                core.scheduler.disableCountdownTimer();
            }
            emit started(view);
            core.publishBranch();
            // The backlog line and the metrics file from the start: what
            // the file then says is what a watchdog has to repeat should
            // the first pass already find the database hung.
            core.publisher.publish();
        },
        Qt::QueuedConnection);
}

bool Engine::stop(int timeoutMs) {
    if (!m_thread.isRunning())
        return true;
    beginClosing();
    QMetaObject::invokeMethod(
        m_anchor,
        [this] {
            delete m_core;
            m_core = nullptr;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    const bool ended = m_thread.wait(QDeadlineTimer(timeoutMs));
    if (ended)
        endClosing();
    return ended;
}

void Engine::run(std::function<void(Core&)> job) {
    // Once the program is stopping, what is still queued is dropped: the
    // rows it would have touched stay as they are and go at the next start.
    if (!m_core || closing())
        return;
    job(*m_core);
}

void Engine::post(std::function<void(AgentContext&)> job) {
    QMetaObject::invokeMethod(
        m_anchor,
        [this, job = std::move(job)] {
            run([&job](Core& core) { reportHandlerErrors(core.dialogs, [&] { job(core.ctx); }); });
        },
        Qt::QueuedConnection);
}

namespace {
// A command's end, however it ended; a command that asked the supervisor
// ends when the answer has been dealt with.
void endUnlessAsked(Engine& engine, Outcome outcome) {
    if (outcome != Outcome::Asked)
        emit engine.commandEnded();
}
} // namespace

bool Engine::acceptsCommands() const {
    // Before start() nothing would run it (the engine drops a job that
    // comes before its state exists), and the claim would never go.
    return m_thread.isRunning() && !closing();
}

bool Engine::receive() {
    // Taken here, on the asking thread, so that a second click is refused
    // at once however long the engine is busy before it runs the first.
    if (!acceptsCommands() || !m_receiveClaim->tryClaim())
        return false;
    runCommand([claim = m_receiveClaim](Core& core) {
        const ClaimRelease release(*claim);
        const ReceiveRunResult run = runReceive(core.ctx);
        core.publisher.receiveRunEnded(run);
        core.publishBranch();
        return run.outcome == Outcome::Asked ? Outcome::Done : run.outcome;
    });
    return true;
}

void Engine::runCommand(std::function<Outcome(Core&)> command) {
    QMetaObject::invokeMethod(
        m_anchor,
        [this, command = std::move(command)] {
            run([this, &command](Core& core) {
                Outcome outcome = Outcome::Refused;
                reportHandlerErrors(core.dialogs, [&] { outcome = command(core); });
                endUnlessAsked(*this, outcome);
            });
        },
        Qt::QueuedConnection);
}

// A re-send's claim goes when its command has ended: with the command when
// it ended without asking, with the supervisor's answer otherwise. Either
// way before commandEnded is emitted.
bool Engine::runResend(const ResendRequest& request, Resend resend) {
    if (!acceptsCommands() || !m_resendClaim.tryClaim())
        return false;
    runCommand([this, request, resend](Core& core) {
        HeldPermission permission(core.permission, m_resendClaim);
        return resend(core.ctx, permission, request);
    });
    return true;
}

bool Engine::resendSales(const ResendRequest& request) {
    return runResend(request, &runSalesResend);
}

bool Engine::resendWithdrawals(const ResendRequest& request) {
    return runResend(request, &runWithdrawalsResend);
}

void Engine::answerPermission(int ticket, bool granted) {
    QMetaObject::invokeMethod(
        m_anchor,
        [this, ticket, granted] {
            run([this, ticket, granted](Core& core) {
                {
                    // Gone before commandEnded: with it the command's claim.
                    const SupervisorPermission::Answer answer = core.permission.take(ticket);
                    if (answer)
                        reportHandlerErrors(core.dialogs, [&] { answer(granted); });
                }
                // What the re-send sent shows at once: the backlog, the
                // metrics and the last acknowledged sale's time.
                core.publisher.sendingCommandEnded();
                emit commandEnded();
            });
        },
        Qt::QueuedConnection);
}

void Engine::listOperators(const QDate& date) {
    QMetaObject::invokeMethod(
        m_anchor,
        [this, date] {
            run([this, date](Core& core) {
                QList<OperatorEntry> operators;
                reportHandlerErrors(core.dialogs, [&] {
                    operators = operatorsWithSalesOn(core.ctx.station, date);
                });
                emit operatorsListed(date, operators);
            });
        },
        Qt::QueuedConnection);
}

void Engine::stopUploads() {
    post([](AgentContext& ctx) {
        ctx.scheduler.disableUploadTimer();
        ctx.scheduler.setCountdownArmed(false);
    });
}

void Engine::startUploads() {
    post([](AgentContext& ctx) {
        ctx.scheduler.enableUploadTimer();
        ctx.scheduler.setCountdownArmed(true);
    });
}

void Engine::readBranchAgain() {
    QMetaObject::invokeMethod(
        m_anchor,
        [this] {
            run([](Core& core) {
                reportHandlerErrors(core.dialogs, [&] {
                    Database& database = core.ctx.station.database;
                    database.ensureOpen();
                    const DatabaseStep step = database.step();
                    core.ctx.station.branch.refresh(database.handle());
                });
                core.publishBranch();
            });
        },
        Qt::QueuedConnection);
}

} // namespace tarnvik
