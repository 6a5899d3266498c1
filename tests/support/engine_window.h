#pragma once
// The main window as the program runs it, offscreen: a real engine on its own
// thread (its timers off unless a test starts them) and the window sending it
// commands and showing what it publishes, with recording dialogs in place of
// real boxes. The store's files live in a temporary folder.
#include "agent/agent_context.h"
#include "engine/engine.h"
#include "gui/main_window.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

namespace tarnvik::test {

struct EngineWindow {
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    Secrets secrets;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<TFPrincipal> window;

    // The database password the test databases take, as tarnvik-secrets
    // would have stored it.
    EngineWindow() { secrets.dbPassword = serverPassword(); }

    QString path() const { return dir.path(); }

    // Makes the engine and the window; the start steps run when start() is
    // called.
    // A stuck database step's attachment is closed after this long.
    qint64 stuckStepAbortMs = LinkWatchdog::kAbortAfterMs;

    void make(bool timers = false) {
        EngineSetup setup;
        setup.stuckStepAbortMs = stuckStepAbortMs;
        setup.appDir = dir.path();
        setup.secrets = secrets;
        setup.startTimers = timers;
        engine = std::make_unique<Engine>(setup);
        window = std::make_unique<TFPrincipal>(*engine, dialogs, secrets);
    }

    // Shows the window and runs the start steps; returns when the window
    // shows their outcome.
    void start(bool timers = false) {
        if (!engine)
            make(timers);
        window->show();
        engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(window->startStepsDone(), 30000);
    }

    // Runs `job` on the engine's thread with the agent's state and returns
    // when it has run (after whatever the engine had queued).
    void onEngine(std::function<void(AgentContext&)> job) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        engine->post([job = std::move(job), done](AgentContext& ctx) {
            job(ctx);
            *done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(*done, 60000);
    }

    ~EngineWindow() {
        window.reset();
        engine.reset();
    }
};

} // namespace tarnvik::test
