// The agent on a store database with years of history: N sales already sent
// (3 items and 1 card payment each) beside the pending ones, through the real
// code against the fake web service on loopback.
//   - idle pass: the upload pass with nothing pending, processor time per
//     pass (the whole process: the agent and the embedded engine), without
//     and with the indexes the agent makes at start;
//   - drain: P pending sales sent and acknowledged on the history database,
//     against the same drain on a fresh database (indexes made there too);
//   - the longest event-loop stall of a drain of 30 sales to a service that
//     answers in 300 ms.
// Aims: idle pass <= 2 ms of processor time; drain <= 1.2x the fresh one;
// stall <= 50 ms.
//
//   bench_history [N] [P]     (defaults 1000000 and 2000)
#include "agent/agent_context.h"
#include "agent/history_indexes.h"
#include "agent/upload_pass.h"
#include "process_time.h"
#include "sales_backlog.h"
#include "stall_probe.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include "upload/sales_upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

struct Store {
    explicit Store(bench::Service& service) {
        tc.ctx.station.settings.vBASEUrl = service.web.baseUrl();
        QDir::setCurrent(tc.dir());
    }
    void refreshBranch() { tc.ctx.station.branch.refresh(tc.ctx.station.database.handle()); }
    int marked() {
        return tc.seeder().scalar("select count(*) from vendas where sincroniza = 1").toInt();
    }
    void makeIndexes() {
        const IndexReport r = ensureHistoryIndexes(tc.ctx.station.database.handle());
        if (!r.failed.isEmpty())
            throw std::runtime_error("indexes not made: " + r.failed.join("; ").toStdString());
    }
    // As the start does it (away from the window's thread): the longest
    // event-loop stall meanwhile.
    double makeIndexesAsAtStart() {
        bench::StallProbe probe;
        probe.start();
        ensureHistoryIndexes(tc.ctx.station, tc.board);
        const double stall = probe.stop();
        if (!tc.board.lines().isEmpty())
            throw std::runtime_error("indexes not made: " +
                                     tc.board.lines().join("; ").toStdString());
        return stall;
    }
    // Processor milliseconds per idle upload pass, over `passes` passes.
    double idlePassMs(int passes) {
        const double cpu = bench::cpuSeconds();
        for (int i = 0; i < passes; ++i)
            runUploadPass(tc.ctx);
        return (bench::cpuSeconds() - cpu) * 1000 / passes;
    }
    double drainSeconds() {
        QElapsedTimer t;
        t.start();
        uploadPendingSales(tc.ctx.station, tc.ctx.web.channel2, tc.ctx.screen, tc.ctx.scheduler);
        return double(t.nsecsElapsed()) / 1e9;
    }

    TestContext tc;
};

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
    tc.seeder().db().open();
    tc.ctx.station.database.ensureOpen();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int history = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1000000;
    const int pending = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;
    bench::Service service;
    try {
        std::printf("bench_history: %d sales of history (3 items, 1 card payment each), %d "
                    "pending\n",
                    history, pending);
        std::fflush(stdout);

        Store fresh(service);
        bench::seedSales(fresh.tc.seeder(), pending);
        fresh.refreshBranch();
        fresh.makeIndexes();
        const double freshDrain = fresh.drainSeconds();
        if (fresh.marked() != pending)
            throw std::runtime_error("fresh drain left sales unacknowledged");

        Store old(service);
        QElapsedTimer seeding;
        seeding.start();
        seedHistory(old.tc, history);
        old.refreshBranch();
        std::printf("  history seeded in %.0f s\n", double(seeding.elapsed()) / 1000);

        const double idleBefore = old.idlePassMs(3);
        QElapsedTimer indexing;
        indexing.start();
        const double indexStall = old.makeIndexesAsAtStart();
        const double indexSeconds = double(indexing.elapsed()) / 1000;
        old.idlePassMs(5); // warm
        const double idleAfter = old.idlePassMs(200);

        bench::seedSales(old.tc.seeder(), pending, history + 1, 0);
        const double oldDrain = old.drainSeconds();
        if (old.marked() != history + pending)
            throw std::runtime_error("history drain left sales unacknowledged");

        std::printf("  indexes made at start in %.1f s (once), longest event-loop stall meanwhile "
                    "%.1f ms  (aim <= 50)\n",
                    indexSeconds, indexStall);
        std::printf("  idle pass  %8.2f ms processor time  (aim <= 2); without the indexes "
                    "%.1f ms\n",
                    idleAfter, idleBefore);
        std::printf("  drain      %8.2f s on the history database, %.2f s fresh: ratio %.2f  "
                    "(aim <= 1.2)\n",
                    oldDrain, freshDrain, oldDrain / freshDrain);

        // A slow service: the window must stay served.
        bench::Service slow(300);
        Store slowStore(slow);
        bench::seedSales(slowStore.tc.seeder(), 30);
        slowStore.refreshBranch();
        bench::StallProbe probe;
        probe.start();
        const double slowDrain = slowStore.drainSeconds();
        const double stall = probe.stop();
        std::printf("  slow service (300 ms per answer): 30 sales in %.1f s, longest event-loop "
                    "stall %.1f ms  (aim <= 50)\n",
                    slowDrain, stall);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_history: %s\n", e.what());
        return 1;
    }
    return 0;
}
