// The agent on a store database with years of history: N sales already sent
// (3 items and 1 card payment each) beside the pending ones, through a real
// engine on its own thread against the fake web service on loopback, the
// benchmark's main thread playing the window (it sends the commands, hears
// of their end by signal or callback, and measures its own longest stall).
//   - the indexes the agent makes at its first start on that database: time
//     from engine.start() to the start's end, and the main thread's longest
//     stall meanwhile;
//   - idle pass: the upload timer's tick with nothing pending, processor time
//     per tick (the whole process: the engine and the embedded Firebird),
//     with the indexes; without them, the bare upload pass measured before
//     the engine's first start (that start makes them);
//   - drain: P pending sales sent and acknowledged on the history database,
//     against the same drain on a fresh database (indexes made there too by
//     the engine's start);
//   - the main thread's longest stall during a drain of 30 sales to a
//     service that answers in 300 ms.
// Aims: idle pass <= 2 ms of processor time; drain <= 1.2x the fresh one;
// stalls <= 50 ms.
//
//   bench_history [N] [P]     (defaults 1000000 and 2000)
#include "agent/agent_context.h"
#include "agent/history_indexes.h"
#include "agent/metrics_publisher.h"
#include "agent/upload_pass.h"
#include "engine_store.h"
#include "process_time.h"
#include "sales_backlog.h"
#include "support/test_context.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The engine harness (engine_store.h) and the seeding helpers.
using namespace tarnvik::bench;

void runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        throw std::runtime_error(program.toStdString() +
                                 " failed: " + tool.readAll().toStdString());
}

// The history, written by isql in a process of its own with the database's
// forced writes off for the while (a million sales written page by page
// through the disk's cache would take hours here), then switched back on.
void seedHistory(TestContext& tc, int history) {
    tc.seeder().exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 0)");
    tc.seeder().db().close();
    tc.ctx.station.database.handle().close();
    const QString path = tc.dbPath();
    runTool("gfix", {"-user", "SYSDBA", "-write", "async", path});
    const QString script = QDir(tc.dir()).filePath("history.sql");
    QFile out(script);
    if (!out.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the history script");
    QString text = QStringLiteral("CONNECT '%1' USER 'SYSDBA';\nSET TERM ^ ;\n").arg(path);
    for (int first = 1; first <= history; first += 100000)
        text += bench::salesBlock(std::min(100000, history - first + 1), first, 1) +
                QStringLiteral("^\nCOMMIT^\n");
    out.write(text.toUtf8());
    out.close();
    runTool("isql-fb", {"-b", "-q", "-i", script});
    runTool("gfix", {"-user", "SYSDBA", "-write", "sync", path});
    // What the system still holds of the history goes to the disk now, not
    // at the first commit of a measured drain (that commit's flush of the
    // file would wait for it all).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || ::fsync(file.handle()) != 0)
        throw std::runtime_error("cannot flush the seeded database");
    tc.seeder().db().open();
    tc.ctx.station.database.ensureOpen();
}

// Starts the store's engine (its start steps make the missing indexes) and
// calls `next` when they have run, with the time and the stall in `span`.
void startTimed(EngineStore& store, Span& span, const Steps::Next& next) {
    Engine& engine = store.makeEngine();
    auto clock = std::make_shared<SpanClock>();
    whenStarted(engine, [clock, &span, next] {
        span = clock->end();
        next();
    });
    clock->begin();
    engine.start();
}

// A drain of what is pending on a started engine, seen from the main thread.
void drainTimed(EngineStore& store, Span& span, const Steps::Next& next) {
    auto clock = std::make_shared<SpanClock>();
    clock->begin();
    postThen(*store.engine, tickOnce, [clock, &span, next] {
        span = clock->end();
        next();
    });
}

// Starts the engine, then drains; `span` is the drain's.
void startAndDrain(EngineStore& store, Span& span, const Steps::Next& next) {
    auto started = std::make_shared<Span>();
    startTimed(store, *started, [&store, &span, next] { drainTimed(store, span, next); });
}

int indexesPresent(EngineStore& store) {
    int found = 0;
    for (const HistoryIndex& index : historyIndexes())
        found += store.reopenSeeder()
                     .scalar(QStringLiteral("select count(*) from rdb$indices where "
                                            "rdb$index_name = '%1'")
                                 .arg(QString::fromLatin1(index.name)))
                     .toInt();
    return found;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int history = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1000000;
    const int pending = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;
    const int offline = argc > 3 ? std::max(10, std::atoi(argv[3])) : 1000;
    constexpr int kAnswerMs = 20;
    bench::Service service;
    bench::Service slow(300);
    bench::Service answering(kAnswerMs);
    std::unique_ptr<EngineStore> fresh, old, slowStore, offlineStore;
    Span freshDrain, oldDrain, indexing, slowDrain, offlineDrain;
    double idleBefore = 0;
    auto idleTickMs = std::make_shared<double>(0);
    auto idlePassMs = std::make_shared<double>(0);
    auto idleMetricsMs = std::make_shared<double>(0);

    std::printf("bench_history: %d sales of history (3 items, 1 card payment each), %d pending\n",
                history, pending);
    std::fflush(stdout);

    Steps steps;
    steps.then([&](const Steps::Next& next) {
        fresh = std::make_unique<EngineStore>(service.web.baseUrl(), QStringLiteral("FRQ01"));
        bench::seedSales(fresh->seeder(), pending);
        startAndDrain(*fresh, freshDrain, next);
    });
    steps.thenDo([&] {
        if (fresh->marked() != pending)
            throw std::runtime_error("fresh drain left sales unacknowledged");
        fresh.reset();

        old = std::make_unique<EngineStore>(service.web.baseUrl(), QStringLiteral("FRQ01"));
        TestContext& tc = old->tc;
        QElapsedTimer seeding;
        seeding.start();
        seedHistory(tc, history);
        tc.ctx.station.branch.refresh(tc.ctx.station.database.handle());
        std::printf("  history seeded in %.0f s\n", double(seeding.elapsed()) / 1000);
        std::fflush(stdout);
        // Before the engine's first start, which makes the indexes: the bare
        // pass on this thread (a processor-time figure only).
        tc.ctx.station.settings.vBASEUrl = service.web.baseUrl();
        MetricsPublisher publisher(tc.ctx);
        const double cpu = bench::cpuSeconds();
        for (int i = 0; i < 3; ++i)
            if (const std::optional<UploadPassResult> pass = runUploadPass(tc.ctx))
                publisher.uploadPassEnded(*pass);
        idleBefore = (bench::cpuSeconds() - cpu) * 1000 / 3;
    });
    steps.then([&](const Steps::Next& next) { startTimed(*old, indexing, next); });
    steps.then([&](const Steps::Next& next) {
        if (indexesPresent(*old) != int(historyIndexes().size()))
            throw std::runtime_error("the engine's start did not make the indexes");
        postThen(
            *old->engine,
            [idleTickMs, idlePassMs, idleMetricsMs](AgentContext& ctx) {
                for (int i = 0; i < 5; ++i) // warm
                    tickOnce(ctx);
                constexpr int kPasses = 200;
                double cpu = bench::cpuSeconds();
                for (int i = 0; i < kPasses; ++i)
                    tickOnce(ctx);
                *idleTickMs = (bench::cpuSeconds() - cpu) * 1000 / kPasses;
                // The pass and its publication, as the engine runs them,
                // with a publisher of the bench's own beside the engine's.
                MetricsPublisher publisher(ctx, std::make_shared<PublishedMetrics>());
                publisher.publish();
                cpu = bench::cpuSeconds();
                for (int i = 0; i < kPasses; ++i) {
                    if (const std::optional<UploadPassResult> pass = runUploadPass(ctx))
                        publisher.uploadPassEnded(*pass);
                    ctx.scheduler.disableUploadTimer();
                    ctx.scheduler.disableCountdownTimer();
                }
                *idlePassMs = (bench::cpuSeconds() - cpu) * 1000 / kPasses;
                // The pass's end: the backlog read, the metrics rendered
                // (and the file left alone when nothing changed).
                cpu = bench::cpuSeconds();
                for (int i = 0; i < kPasses; ++i)
                    publisher.publish();
                *idleMetricsMs = (bench::cpuSeconds() - cpu) * 1000 / kPasses;
            },
            next);
    });
    steps.then([&](const Steps::Next& next) {
        bench::seedSales(old->reopenSeeder(), pending, history + 1, 0);
        drainTimed(*old, oldDrain, next);
    });
    steps.then([&](const Steps::Next& next) {
        if (old->marked() != history + pending)
            throw std::runtime_error("history drain left sales unacknowledged");
        old.reset();

        std::printf("  indexes made at the engine's start in %.1f s (once), longest main-thread "
                    "stall meanwhile %.1f ms  (aim <= 50)\n",
                    indexing.time.wall, indexing.stallMs);
        std::printf("    in it: %s\n", qPrintable(indexing.stallText));
        std::printf("  idle tick  %8.2f ms processor time  (aim <= 0.3; the pass alone %.2f ms, "
                    "of which the backlog and the metrics %.2f ms); without the indexes %.1f ms\n",
                    *idleTickMs, *idlePassMs, *idleMetricsMs, idleBefore);
        std::printf("  drain      %8.2f s on the history database, %.2f s fresh: ratio %.2f  "
                    "(aim <= 1.2); main-thread stall %.1f ms and %.1f ms\n",
                    oldDrain.time.wall, freshDrain.time.wall,
                    oldDrain.time.wall / freshDrain.time.wall, oldDrain.stallMs,
                    freshDrain.stallMs);
        std::printf("    longest stall on the history database: %s\n    fresh: %s\n",
                    qPrintable(oldDrain.stallText), qPrintable(freshDrain.stallText));
        std::fflush(stdout);

        // A slow service: the window must stay served.
        slowStore = std::make_unique<EngineStore>(slow.web.baseUrl(), QStringLiteral("FRQ01"));
        bench::seedSales(slowStore->seeder(), 30);
        startAndDrain(*slowStore, slowDrain, next);
    });
    steps.then([&](const Steps::Next& next) {
        if (slowStore->marked() != 30)
            throw std::runtime_error("slow drain left sales unacknowledged");
        slowStore.reset();
        std::printf("  slow service (300 ms per answer): 30 sales in %.1f s, longest main-thread "
                    "stall %.1f ms  (aim <= 50)\n",
                    slowDrain.time.wall, slowDrain.stallMs);
        std::printf("    in it: %s\n", qPrintable(slowDrain.stallText));
        std::fflush(stdout);

        offlineStore =
            std::make_unique<EngineStore>(answering.web.baseUrl(), QStringLiteral("FRQ01"));
        bench::seedSales(offlineStore->seeder(), offline);
        startAndDrain(*offlineStore, offlineDrain, next);
    });
    steps.thenDo([&] {
        if (offlineStore->marked() != offline)
            throw std::runtime_error("the day's drain left sales unacknowledged");
        offlineStore.reset();
        const double answers = offline * kAnswerMs / 1000.0;
        std::printf("  a day offline: %d sales drained against a service answering in %d ms: "
                    "%.2f s against %d x %d ms = %.2f s: ratio %.2f (%.1f ms of our own per "
                    "sale); processor %.2f s; longest main-thread stall %.1f ms  (aim <= 50)\n",
                    offline, kAnswerMs, offlineDrain.time.wall, offline, kAnswerMs, answers,
                    offlineDrain.time.wall / answers,
                    (offlineDrain.time.wall - answers) * 1000 / offline, offlineDrain.time.cpu,
                    offlineDrain.stallMs);
        std::printf("    in it: %s\n", qPrintable(offlineDrain.stallText));
    });
    return steps.exec();
}
