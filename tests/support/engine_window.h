#pragma once
// The main window as the program runs it, offscreen: the real engine on its
// own thread (engine_run.h) and the window sending it commands and showing
// what it publishes, with recording dialogs in place of real boxes.
#include "gui/main_window.h"
#include "support/engine_run.h"

namespace tarnvik::test {

struct EngineWindow : EngineRun {
    std::unique_ptr<TFPrincipal> window;

    // Makes the engine and the window, which shows the engine's boxes; the
    // start steps run when start() is called.
    void make(bool timers = false) {
        makeEngine(timers);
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

    ~EngineWindow() { window.reset(); }
};

} // namespace tarnvik::test
