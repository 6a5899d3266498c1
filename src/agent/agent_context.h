#pragma once
// The shared state of a run, as the agent's commands and timers need it: the
// station, the web link, the screen ports, the clock, the scheduler, the last
// reachability result and the re-entry guards. One instance lives for the
// whole run, on the engine's thread alone: the window never reads it, it
// shows what the engine publishes (the board's signals). Functions below the
// agent take only the part they need. What the agent publishes for the franchise's
// monitoring is the engine's MetricsPublisher's (metrics_publisher.h).
#include "ports/screen_ports.h"
#include "station/clock.h"
#include "station/run_guard.h"
#include "station/scheduler.h"
#include "station/station.h"
#include "web/web_link.h"
#include <QDateTime>
#include <memory>

namespace tarnvik {

struct AgentContext {
    AgentContext(ProgressBoard& board, Scheduler& s, UserDialogs& dialogs)
        : screen{board, dialogs}, scheduler(s) {}

    Station station;
    WebLink web;
    ScreenPorts screen;
    Clock clock;
    Scheduler& scheduler;

    // Last reachability result (the network box: "Internet OK", "Sem Internet", "Sem Serviço").
    bool vConexaoInternet = false;

    // Why the last sales pass failed, kept on the window until a pass
    // succeeds (the withdrawal step rewrites the log at every pass).
    QString lastSalesFailure;

    // When a re-send last had a sale acknowledged and marked; the engine
    // hands it to the metrics publisher once the command has ended.
    QDateTime resentSaleAcknowledgedAt;

    // What each command holds while it runs (see run_guard.h).
    RunFlag receiveRunFlag{"receive run"};
    RunFlag withdrawalUploadFlag{"withdrawal upload"};
    // Held by a re-send of sales or of withdrawals for its whole run.
    RunFlag resendFlag{"re-send"};
    // Taken by a "Receber Dados" click when the window asks (the engine
    // shares it) or by the countdown's run when it starts, and released when
    // that run has ended: a click while a run runs or waits is refused, and
    // the countdown leaves its run to a click already waiting.
    std::shared_ptr<RunClaim> receiveClaim = std::make_shared<RunClaim>();
};

} // namespace tarnvik
