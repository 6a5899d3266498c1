#pragma once
// The engine: all of the agent's work (the start steps, the upload pass, the
// countdown and its receive run, "Receber Dados", the two re-sends, the
// operator list, the reconnection) runs here, on one thread of its own with
// its own event loop, its own connection to the store database and its own
// web channels. One command at a time: each runs to its end before the
// engine's loop takes the next timer tick or command, so nothing ever runs
// inside something else. The only point where other work may run in the
// middle of a command is a question to the person (the supervisor's
// password): the command returns to the loop and goes on when the answer is
// posted back (see SupervisorPermission).
//
// The window (or the headless runner) only sends commands and shows what the
// engine publishes: the ProgressBoard's signals, and the signals below, all
// emitted on the engine's thread and so delivered queued, in order.
#include "agent/link_watchdog.h"
#include "agent/resend_steps.h"
#include "agent/start_steps.h"
#include "db/database.h"
#include "ports/outcome.h"
#include "ports/progress_board.h"
#include "ports/user_dialogs.h"
#include "station/run_guard.h"
#include "station/secrets.h"
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

namespace tarnvik {

struct AgentContext;
class SupervisorPermission;

// What the engine starts from: the folder of the terminal's files and the
// secrets main read.
struct EngineSetup {
    QString appDir;
    QString dataDir; // where the agent writes its files; empty: appDir
    Secrets secrets;
    // Tests: the scheduler's timers stay off until a test arms them.
    bool startTimers = true;
    // A database step stuck this long has its TCP attachment closed under
    // it (see LinkWatchdog); tests shorten it.
    qint64 stuckStepAbortMs = LinkWatchdog::kAbortAfterMs;
};

// The Branch record as the window shows it.
struct BranchView {
    QString id; // empty when there is no row or no ID
    QString razaoSocial;
    QDate sincronizadoEm;
};

// What the start steps leave for the window: the role and path labels, and
// where the store database is, for the connections of the window's own
// dialogs (supervisor check, maintenance console).
struct StartView {
    QString roleLabel;
    QString pathLabel;
    AttachmentParameters database;
};

class Engine : public QObject {
    Q_OBJECT
  public:
    explicit Engine(EngineSetup setup, QObject* parent = nullptr);
    // How long stop() waits by default.
    static constexpr int kStopWaitMs = 4500;

    // Stops the engine if still running (see stop()); when it does not end
    // in time the process is ended (data/quit_deadline.h), never waited on
    // without a bound.
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Publishes the Progress log, status line, error field, progress strip,
    // countdown, network box and backlog. Emitted on the engine's thread.
    ProgressBoard& board() { return m_board; }

    // Starts the thread; the start steps run there first, then the timers.
    void start();
    // Ends whatever runs within a few seconds, losing nothing: every HTTP
    // call in progress is cancelled, a list being written stops before its
    // next row (the rows before it committed), a write waits at most the
    // lock time-out; the connection is closed on the engine's thread. Returns
    // when the thread has ended, or after `timeoutMs` (false).
    bool stop(int timeoutMs = kStopWaitMs);
    bool running() const { return m_thread.isRunning(); }

    // The engine's database step in progress, if any, and how long it has
    // waited: read without waiting for the engine (the window's timer shows
    // it when the database does not answer).
    const LinkWatch& linkWatch() const { return *m_linkWatch; }
    // The same clock for the window's own database work (the supervisor
    // check): its steps are then shown and bounded like the engine's.
    std::shared_ptr<LinkWatch> sharedLinkWatch() const { return m_linkWatch; }

    // Commands. Each is queued and runs when the engine is free.
    // "Receber Dados": false, and nothing queued, while a receive run (the
    // countdown's included) runs or waits to run.
    bool receive();
    // "Reenviar Vendas", "Reenviar Sangrias": false, and nothing queued or
    // asked, while a re-send asked for earlier has not ended (it may still
    // wait for the supervisor's answer).
    bool resendSales(const tarnvik::ResendRequest& request);
    bool resendWithdrawals(const tarnvik::ResendRequest& request);
    void listOperators(const QDate& date); // answered by operatorsListed
    void stopUploads();                    // "Parar Servidor"
    void startUploads();                   // "Iniciar Servidor"
    void readBranchAgain();                // after "Gravar Dados"
    // The supervisor's answer to permissionWanted(ticket).
    void answerPermission(int ticket, bool granted);

    // Runs `job` on the engine's thread with the agent's state, after what is
    // already queued (tools and tests). What it throws is reported like any
    // command's error.
    void post(std::function<void(AgentContext&)> job);

  signals:
    void started(const tarnvik::StartView& view);
    void branchShown(const tarnvik::BranchView& branch);
    // A box the person should see; the engine does not wait for it.
    void messageWanted(tarnvik::UserDialogs::Icon icon, const QString& caption,
                       const QString& text);
    // A command waits for the supervisor's password: answerPermission(ticket, …).
    void permissionWanted(int ticket);
    void operatorsListed(const QDate& date, const QList<tarnvik::OperatorEntry>& operators);
    // A command asked for has ended (or was refused), so the window may let
    // the next one be asked. A request refused at once (receive() or a
    // re-send returning false) never became a command and gets none.
    void commandEnded();
    // The engine waits for the service's answer to the reachability probe:
    // the window shows the busy cursor meanwhile, and stays usable.
    void busyCursorWanted(bool busy);

  private:
    class Core;
    // Started and not stopping: a command asked for now will run.
    bool acceptsCommands() const;
    // Runs on the engine's thread; errors are reported through messageWanted.
    void run(std::function<void(Core&)> job);
    // Queues a command that ends with commandEnded unless it waits for an
    // answer (Outcome::Asked); its errors are shown as boxes.
    void runCommand(std::function<Outcome(Core&)> command);
    // A re-send, under the re-sends' claim (see resendSales).
    using Resend = Outcome (*)(AgentContext&, SupervisorPermission&, const ResendRequest&);
    bool runResend(const ResendRequest& request, Resend resend);

    EngineSetup m_setup;
    ProgressBoard m_board;
    // Taken on the window's thread when a command is asked for, released on
    // the engine's when it has ended (see RunClaim). The receive run's is
    // shared with the agent, whose countdown takes it for its own run.
    std::shared_ptr<RunClaim> m_receiveClaim = std::make_shared<RunClaim>();
    RunClaim m_resendClaim;
    std::shared_ptr<LinkWatch> m_linkWatch = std::make_shared<LinkWatch>();
    std::shared_ptr<PublishedMetrics> m_published;
    std::unique_ptr<LinkWatchdog> m_watchdog;
    QThread m_thread;
    QObject* m_anchor = nullptr; // lives on m_thread: queued jobs run there
    Core* m_core = nullptr;      // made and destroyed on m_thread
};

} // namespace tarnvik
