#pragma once
// What the benchmarks share to run the agent as the program does: a store's
// folder (configPDV.txt, a fresh embedded database) with a real Engine on its
// own thread, and the benchmark's main thread playing the window. The main
// thread only sends commands and hears of their end through queued signals
// or a posted job's callback; its event loop is the application's one and
// only loop, so a stall probe on it measures what a window would suffer.
#include "agent/agent_context.h"
#include "engine/engine.h"
#include "process_time.h"
#include "stall_probe.h"
#include "support/settings_file.h"
#include "support/test_context.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarnvik::bench {

// A store: the folder and database of a TestContext (seeded and checked
// through its connections), configPDV.txt naming that database and the web
// service, and an engine made on demand. The context's own attachments are
// closed while the engine runs, as the front end's would be idle: the index
// build at start wants the tables to itself.
//
// With `server` (a host, or "host/port" such as a relay's), the database is
// a copy on the test's Firebird server instead, which the engine attaches to
// over TCP through `server` and the store seeds and checks directly.
class EngineStore {
  public:
    EngineStore(const QString& serviceUrl, const QString& franquia, const QString& server = {}) {
        test::SettingsFile settings;
        settings.base = tc.dbPath();
        if (!server.isEmpty()) {
            settings.server = server;
            settings.base = test::createServerDatabase(tc.dir());
            m_remote = std::make_unique<test::SqlSeeder>(test::serverHost() + QLatin1Char(':') +
                                                         settings.base);
        }
        settings.url = serviceUrl;
        settings.franquia = franquia;
        if (!settings.writeTo(tc.dir()))
            throw std::runtime_error("cannot write configPDV.txt");
    }
    ~EngineStore() { engine.reset(); }
    EngineStore(const EngineStore&) = delete;
    EngineStore& operator=(const EngineStore&) = delete;

    test::SqlSeeder& seeder() { return m_remote ? *m_remote : tc.seeder(); }

    // Closes the context's attachments and makes the engine (not started).
    Engine& makeEngine(bool timers = false) {
        tc.seeder().db().close();
        if (m_remote)
            m_remote->db().close();
        tc.ctx.station.database.handle().close();
        // The request copy is written in the working folder, as the program
        // run from the store's folder does.
        QDir::setCurrent(tc.dir());
        EngineSetup setup;
        setup.appDir = tc.dir();
        setup.secrets.dbPassword = test::serverPassword(); // a local attachment ignores it
        setup.startTimers = timers;
        engine = std::make_unique<Engine>(setup);
        // What the engine would show in a box goes to the benchmark's output:
        // a failed start or run must not pass unseen.
        QObject::connect(engine.get(), &Engine::messageWanted, qApp,
                         [](UserDialogs::Icon, const QString& caption, const QString& text) {
                             std::fprintf(stderr, "  engine box \"%s\": %s\n", qPrintable(caption),
                                          qPrintable(text));
                         });
        return *engine;
    }
    // Reopens the seeder's attachment, for checks once the engine has run.
    test::SqlSeeder& reopenSeeder() {
        if (!seeder().db().isOpen())
            seeder().db().open();
        return seeder();
    }
    int marked() {
        return reopenSeeder().scalar("select count(*) from vendas where sincroniza = 1").toInt();
    }

    test::TestContext tc;
    std::unique_ptr<Engine> engine;

  private:
    std::unique_ptr<test::SqlSeeder> m_remote;
};

// Runs a callback that a signal or a queued call delivers: what it throws
// ends the benchmark with status 1 instead of crossing Qt's event handling.
inline void guarded(const std::function<void()>& callback) {
    try {
        callback();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QCoreApplication::exit(1);
    }
}

// Calls `done` on the main thread once the engine's start steps have run.
inline void whenStarted(Engine& engine, std::function<void()> done) {
    QObject::connect(
        &engine, &Engine::started, qApp,
        [done = std::move(done)](const StartView&) { guarded(done); }, Qt::SingleShotConnection);
}

// Calls `done` on the main thread once the command asked for has ended.
inline void whenCommandEnded(Engine& engine, std::function<void()> done) {
    QObject::connect(
        &engine, &Engine::commandEnded, qApp, [done = std::move(done)] { guarded(done); },
        Qt::SingleShotConnection);
}

// Runs `job` on the engine's thread, then `done` on the main thread. What the
// job throws is printed and noted in `failed`; `done` is called either way.
inline void postThen(Engine& engine, std::function<void(AgentContext&)> job,
                     std::function<void()> done, std::shared_ptr<bool> failed = {}) {
    engine.post([job = std::move(job), done = std::move(done), failed](AgentContext& ctx) {
        try {
            job(ctx);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "  engine job failed: %s\n", e.what());
            if (failed)
                *failed = true;
        }
        QMetaObject::invokeMethod(
            qApp, [done] { guarded(done); }, Qt::QueuedConnection);
    });
}

// The upload pass as the engine's upload timer starts it.
inline void uploadTick(AgentContext& ctx) {
    emit ctx.scheduler.uploadTick();
}

// One upload pass as the timer's tick starts it, the timers it turns on
// again at its end kept off (nothing else runs on the engine meanwhile).
inline void tickOnce(AgentContext& ctx) {
    uploadTick(ctx);
    ctx.scheduler.disableUploadTimer();
    ctx.scheduler.disableCountdownTimer();
}

// A piece of the engine's work seen from the main thread: wall and process
// processor time from the command to the news of its end, and the main
// thread's longest unserved gap meanwhile.
struct Span {
    Timing time;
    double stallMs = 0;
    QString stallText; // what the main thread went through in that gap
};

class SpanClock {
  public:
    void begin() {
        m_cpu = cpuSeconds();
        m_probe.start();
        m_wall.start();
    }
    Span end() {
        Span s;
        s.time.wall = double(m_wall.nsecsElapsed()) / 1e9;
        s.time.cpu = cpuSeconds() - m_cpu;
        s.stallMs = m_probe.stop();
        s.stallText = m_probe.longestGapText();
        return s;
    }

  private:
    StallProbe m_probe;
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

// Steps run one after another on the application's loop: each gets `next`,
// to be called (from any callback on the main thread) when its work has
// ended. exec() returns the program's status: 1 when a step threw.
class Steps {
  public:
    using Next = std::function<void()>;
    using Step = std::function<void(Next)>;

    Steps& then(Step step) {
        m_steps.push_back(std::move(step));
        return *this;
    }
    // A step with nothing to wait for.
    Steps& thenDo(std::function<void()> work) {
        return then([work = std::move(work)](const Next& next) {
            work();
            next();
        });
    }
    int exec() {
        QTimer::singleShot(0, qApp, [this] { advance(); });
        return QCoreApplication::exec();
    }

  private:
    void advance() {
        if (m_at == m_steps.size()) {
            QCoreApplication::exit(0);
            return;
        }
        const Step& step = m_steps[m_at++];
        try {
            step([this] { QTimer::singleShot(0, qApp, [this] { advance(); }); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            QCoreApplication::exit(1);
        }
    }

    std::vector<Step> m_steps;
    std::size_t m_at = 0;
};

} // namespace tarnvik::bench
