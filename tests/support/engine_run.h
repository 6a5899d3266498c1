#pragma once
// A real engine on its own thread as the program runs it, with no window:
// its timers off unless a test starts them, the boxes it publishes recorded
// as a window would show them, the store's files in a temporary folder. The
// window's tests add the window on top of it (engine_window.h).
#include "agent/agent_context.h"
#include "engine/engine.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <functional>
#include <memory>

namespace tarnvik::test {

struct EngineRun {
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    Secrets secrets;
    std::unique_ptr<Engine> engine;
    // A stuck database step's attachment is closed after this long.
    qint64 stuckStepAbortMs = LinkWatchdog::kAbortAfterMs;

    // The database password the test databases take, as tarnvik-secrets
    // would have stored it.
    EngineRun() { secrets.dbPassword = serverPassword(); }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    QString path() const { return dir.path(); }

    // Makes the engine alone, its boxes recorded; the start steps run when
    // start() is called.
    void make(bool timers = false) {
        makeEngine(timers);
        QObject::connect(engine.get(), &Engine::messageWanted, engine.get(),
                         [this](UserDialogs::Icon icon, const QString& caption,
                                const QString& text) { dialogs.message(icon, caption, text); });
    }

    // Runs the start steps; returns when the engine has published their
    // outcome.
    void start(bool timers = false) {
        if (!engine)
            make(timers);
        // Heard queued on this thread, as the window hears it.
        auto started = std::make_shared<bool>(false);
        const QMetaObject::Connection heard = QObject::connect(
            engine.get(), &Engine::started, engine.get(), [started] { *started = true; });
        engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(*started, 30000);
        QObject::disconnect(heard);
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

    ~EngineRun() { engine.reset(); }

  protected:
    void makeEngine(bool timers) {
        EngineSetup setup;
        setup.stuckStepAbortMs = stuckStepAbortMs;
        setup.appDir = dir.path();
        setup.secrets = secrets;
        setup.startTimers = timers;
        engine = std::make_unique<Engine>(setup);
    }
};

} // namespace tarnvik::test
