// Draining a backlog of pending sales through the real sales upload
// (SincronizaEnviaOTIMIZADO) against the fake web service on loopback, on a
// fresh embedded Firebird database holding N pending sales of 3 items and 1
// card payment each; the service acknowledges every sale it receives. The
// drain is one upload pass of a real engine on its own thread, started as
// its upload timer starts it; the main thread times it from the command to
// the news of its end.
//
// The floor, measured in the same run on a database of its own: the same POST
// bodies (as the real run sent them) by a bare loop on one kept-alive libcurl
// handle, with the same reads (pending sales, items, card payments) and the
// same acknowledgement updates through statements prepared once — no JSON,
// no log, no request copy file.
//
// Both databases carry the indexes the agent makes at its start (the real
// one through the engine's start, before the clock).
//
// That floor's one cursor keeps its transaction open for the whole drain,
// which the agent may not do (no transaction of its lives across a request):
// Firebird's collector then leaves the marked sales' old versions for after
// the drain, while the agent's marks are each followed by the collector's
// own forced writes. A second, short floor reads as the agent must (the keys
// first, then each sale in a read-only transaction of its own, marked by the
// agent's prepared write) and is printed beside it.
//
// Printed: sales/s of both (best of three alternating runs), their ratio (aim
// <= 1.2 at N = 2000), the CPU time each used (their ratio: aim <= 1.5), and
// the peak resident memory growth of the real drain for N/4 and N sales,
// which should be about the same: a backlog is walked row by row, never
// loaded.
//
//   bench_upload [N]     (default 2000)
#include "agent/agent_context.h"
#include "agent/history_indexes.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "engine_store.h"
#include "process_memory.h"
#include "process_time.h"
#include "sales_backlog.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include "upload/sale_reads.h"
#include "upload/sales_document.h"
#include "upload/sales_upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

using bench::resetPeak;
using bench::seedSales;
using bench::Service;
using bench::statusKb;

using bench::EngineStore;
using bench::postThen;
using bench::Steps;
using bench::whenStarted;

struct RunResult {
    double seconds = 0;
    double cpuSeconds = 0; // the whole process: upload, embedded engine, fake service
    long peakGrowthKb = 0;
    int marked = 0;
    double floorSeconds = 0;      // the floor of the same round
    double shortFloorSeconds = 0; // the short floor of the same round
};

// One upload pass, as the upload timer's tick starts it; the timers it turns
// on again at its end stay off, so that nothing else runs on the engine.
void drainOnce(AgentContext& ctx) {
    bench::uploadTick(ctx);
    ctx.scheduler.disableUploadTimer();
    ctx.scheduler.disableCountdownTimer();
}

// The real thing: one upload pass over N pending sales, run by a real engine
// on its own thread as its upload timer starts it, the main thread waiting
// for the pass's end by its callback. Timed from the command to that news.
// The engine's start (and the indexes it makes) comes before the clock.
void realDrain(Service& service, int n, RunResult& r, const Steps::Next& next) {
    auto store = std::make_shared<EngineStore>(service.web.baseUrl(), QStringLiteral("FRQ01"));
    seedSales(store->seeder(), n);
    Engine& engine = store->makeEngine();
    whenStarted(engine, [store, &engine, &r, next] {
        auto clock = std::make_shared<QElapsedTimer>();
        const long before = statusKb("VmRSS");
        resetPeak();
        const double cpu = bench::cpuSeconds();
        clock->start();
        postThen(engine, drainOnce, [store, clock, before, cpu, &r, next] {
            r.seconds = double(clock->nsecsElapsed()) / 1e9;
            r.cpuSeconds = bench::cpuSeconds() - cpu;
            r.peakGrowthKb = statusKb("VmHWM") - before;
            r.marked = store->marked();
            next();
        });
    });
    engine.start();
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

// How the floor reads. The floor proper walks one cursor over the pending
// sales, whose transaction stays open for the whole drain (so Firebird's
// collector leaves every marked sale's old version for after it). The short
// one reads as the agent must, no transaction living across a request: the
// keys first, then each sale, its items and its payments in a read-only
// transaction of their own, marked by the agent's own prepared write.
enum class FloorReads { OneCursor, Short };

// The floor: the same reads, the same bodies on one kept-alive handle, the
// same updates, nothing else.
RunResult floorDrain(Service& service, int n, FloorReads how = FloorReads::OneCursor) {
    TestContext tc;
    seedSales(tc.seeder(), n);
    // The indexes the agent makes at its start, on both sides.
    ensureHistoryIndexes(tc.ctx.station.database.handle());
    tc.ctx.station.branch.refresh(tc.ctx.station.database.handle());
    QSqlDatabase db = tc.ctx.station.database.handle();

    // The bodies the real upload sends, built before the clock starts.
    QHash<int, QByteArray> bodyOf;
    {
        PendingSaleReads reads(tc.ctx.station.database);
        for (int numFat : tc.ctx.station.database.readIntegers(sql::kPendingSaleKeys))
            bodyOf.insert(numFat,
                          reads.document(numFat, tc.ctx.station.branch).value().serialize());
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_slist* headers = nullptr;
    for (const char* h : {"Content-Type: application/json",
                          "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,",
                          "Accept-Charset: utf-8, *;q=0.8", "Expect:"})
        headers = curl_slist_append(headers, h);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           curl_slist_free_all);
    const QByteArray url = (service.web.baseUrl() + "delphi/vendaspdv/").toUtf8();
    QByteArray answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);

    auto post = [&](int numFat) {
        const QByteArray& body = bodyOf[numFat];
        answer.clear();
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.constData());
        if (curl_easy_perform(curl.get()) != CURLE_OK)
            throw std::runtime_error("floor POST failed");
    };

    RunResult r;
    if (how == FloorReads::Short) {
        Database& database = tc.ctx.station.database;
        PreparedReads reads(database,
                            {sql::kPendingSaleByNumFat, sql::kSaleItems, sql::kSaleCardPayments});
        PreparedWrite mark(database, sql::kAcknowledgeSale);
        const double cpu = bench::cpuSeconds();
        QElapsedTimer t;
        t.start();
        for (const int numFat : database.readIntegers(sql::kPendingSaleKeys)) {
            reads.begin();
            for (int statement = 0; statement < 3; ++statement)
                (void)reads.rows(statement, {numFat});
            reads.commit();
            post(numFat);
            mark.run({9000 + numFat, numFat});
        }
        r.seconds = t.nsecsElapsed() / 1e9;
        r.cpuSeconds = bench::cpuSeconds() - cpu;
        r.marked = tc.seeder().scalar("select count(*) from vendas where sincroniza = 1").toInt();
        return r;
    }

    // The driver's statements each hold a transaction from their preparation
    // on: made only for this floor, after the short one has returned.
    QSqlQuery pending(db), items(db), cards(db), ack(db);
    for (QSqlQuery* q : {&pending, &items, &cards})
        q->setForwardOnly(true);
    prepareOrThrow(items, sql::kSaleItems);
    prepareOrThrow(cards, sql::kSaleCardPayments);

    const double cpu = bench::cpuSeconds();
    QElapsedTimer t;
    t.start();
    execOrThrow(pending, sql::kPendingSales);
    prepareOrThrow(ack, sql::kAcknowledgeSale);
    while (pending.next()) {
        const QSqlRecord sale = pending.record();
        const QVariant numFat = sale.value(QStringLiteral("NUM_FAT"));
        for (QSqlQuery* q : {&items, &cards}) {
            q->bindValue(0, numFat);
            execOrThrow(*q);
            while (q->next())
                (void)q->record();
        }
        post(numFat.toInt());
        ack.bindValue(0, QString::number(9000 + numFat.toInt()));
        ack.bindValue(1, numFat.toString());
        execOrThrow(ack);
    }
    r.seconds = t.nsecsElapsed() / 1e9;
    r.cpuSeconds = bench::cpuSeconds() - cpu;
    r.marked = tc.seeder().scalar("select count(*) from vendas where sincroniza = 1").toInt();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(8, std::atoi(argv[1])) : 2000;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Service service;

    // Each drain is dominated by the disk flush of its commits, which other
    // work on the machine disturbs: real and floor alternate three times and
    // the best of each is compared.
    constexpr int kRounds = 3;
    RunResult warm, real, floor, shortFloor, quarter, full;
    real.seconds = floor.seconds = shortFloor.seconds = 1e300;
    std::vector<RunResult> rounds(kRounds);
    Steps steps;
    // Warm-up: code, driver, first connection.
    steps.then([&](const Steps::Next& next) { realDrain(service, 50, warm, next); });
    for (int round = 0; round < kRounds; ++round) {
        steps.then([&, round](const Steps::Next& next) {
            realDrain(service, n, rounds[std::size_t(round)], next);
        });
        steps.thenDo([&, round] {
            RunResult& r = rounds[std::size_t(round)];
            const RunResult f = floorDrain(service, n);
            const RunResult sf = floorDrain(service, n, FloorReads::Short);
            if (r.marked != n || f.marked != n || sf.marked != n)
                throw std::runtime_error("not every sale was acknowledged: real " +
                                         std::to_string(r.marked) + ", floor " +
                                         std::to_string(f.marked) + ", short floor " +
                                         std::to_string(sf.marked));
            r.floorSeconds = f.seconds;
            r.shortFloorSeconds = sf.seconds;
            std::printf("  round %d: real %.2f s, floor %.2f s, ratio %.2f; short floor %.2f s, "
                        "ratio %.2f\n",
                        round + 1, r.seconds, f.seconds, r.seconds / f.seconds, sf.seconds,
                        r.seconds / sf.seconds);
            std::fflush(stdout);
            if (r.seconds < real.seconds)
                real = r;
            if (f.seconds < floor.seconds)
                floor = f;
            if (sf.seconds < shortFloor.seconds)
                shortFloor = sf;
        });
    }
    steps.then([&](const Steps::Next& next) { realDrain(service, n / 4, quarter, next); });
    steps.then([&](const Steps::Next& next) { realDrain(service, n, full, next); });
    steps.thenDo([&] {
        std::printf("sales upload through the engine, %d pending sales (3 items, 1 card payment "
                    "each), best of %d\n",
                    n, kRounds);
        std::printf("  real  : %8.1f sales/s  (%.2f s, CPU %.2f s)\n", n / real.seconds,
                    real.seconds, real.cpuSeconds);
        std::printf("  floor : %8.1f sales/s  (%.2f s, CPU %.2f s)\n", n / floor.seconds,
                    floor.seconds, floor.cpuSeconds);
        std::printf("  ratio real/floor time: %.2f  (aim <= 1.2); CPU: %.2f  (aim <= 1.5)\n",
                    real.seconds / floor.seconds, real.cpuSeconds / floor.cpuSeconds);
        // Each round's real and floor ran a few seconds apart; the best of
        // each may come from different rounds, under a different disk.
        std::vector<double> ratios;
        for (const RunResult& r : rounds)
            ratios.push_back(r.seconds / r.floorSeconds);
        std::sort(ratios.begin(), ratios.end());
        std::printf("  median of the rounds' own ratios: %.2f\n", ratios[ratios.size() / 2]);
        std::printf("  short floor (no transaction across a request, as the agent): %8.1f "
                    "sales/s (%.2f s, CPU %.2f s); real against it: time %.2f, CPU %.2f\n",
                    n / shortFloor.seconds, shortFloor.seconds, shortFloor.cpuSeconds,
                    real.seconds / shortFloor.seconds, real.cpuSeconds / shortFloor.cpuSeconds);
        std::printf("  peak RSS growth of a drain: N=%d %ld kB, N=%d %ld kB\n", n / 4,
                    quarter.peakGrowthKb, n, full.peakGrowthKb);
    });
    const int status = steps.exec();
    curl_global_cleanup();
    return status;
}
