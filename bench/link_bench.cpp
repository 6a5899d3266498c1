// The upload over a TCP attachment, as a checkout terminal attached to the
// store's server PC over the shop's network has it: a real engine on its own
// thread attaches to the test's Firebird server (127.0.0.1:3050) through a
// relay of our own on loopback that counts the protocol's turns (what the
// program sends after the server last spoke: one round trip waited for) and
// can hold each turn back a set time (a link's latency); the web service on
// loopback acknowledges every sale at once.
//
// Printed:
//   - round trips per second of an idle agent (its timers running, nothing
//     pending), over IDLE seconds;
//   - a drain of N pending sales of 3 items and 1 card payment each (one
//     upload pass, started as the upload timer starts it): round trips per
//     sale, with no delay and with each round trip costing 2 ms;
//   - the 2 ms drain's time per sale against its floor: the 2 round trips a
//     sale needs (its read, its committed mark) at 2 ms each plus the same
//     drain's own time per sale without delay.
// Aims: <= 3 round trips per sale; an idle second <= 2 round trips; the 2 ms
// drain <= 1.3 x its floor.
//
//   bench_link [N] [IDLE]     (defaults 200 and 10)
#include "agent/agent_context.h"
#include "engine_store.h"
#include "sales_backlog.h"
#include "support/counting_link.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The engine harness (engine_store.h) and the seeding helpers.
using namespace tarnvik::bench;

struct Drain {
    Span span;
    long long turns = 0;
};

// Seeds `n` sales after `first`, then drains them in one pass through the
// relay at `delay`, counting its turns.
void drainThrough(EngineStore& store, CountingLink& link, int n, int first,
                  std::chrono::microseconds delay, Drain& drain, const Steps::Next& next) {
    bench::seedSales(store.reopenSeeder(), n, first);
    link.setDelay(delay);
    auto clock = std::make_shared<SpanClock>();
    link.resetTurns();
    clock->begin();
    postThen(*store.engine, tickOnce, [clock, &drain, &link, next] {
        drain.span = clock->end();
        drain.turns = link.turns();
        link.setDelay({});
        next();
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int idleSeconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    constexpr auto kDelay = std::chrono::milliseconds(2);
    bench::Service service;
    CountingLink link;
    EngineStore store(service.web.baseUrl(), QStringLiteral("FRQ01"), link.server());
    Drain warm, still, slowed;
    double idlePerSecond = 0;

    std::printf("bench_link: %d sales (3 items, 1 card payment each) over a TCP attachment "
                "through a counting relay, idle %d s\n",
                n, idleSeconds);
    std::fflush(stdout);

    Steps steps;
    steps.then([&](const Steps::Next& next) {
        bench::seedSales(store.seeder(), 10);
        Engine& engine = store.makeEngine();
        whenStarted(engine, next);
        engine.start();
    });
    // A first pass prepares what the agent keeps prepared for the connection.
    steps.then([&](const Steps::Next& next) { drainThrough(store, link, 10, 11, {}, warm, next); });
    // Idle, as the program runs: the timers on, nothing pending.
    steps.then([&](const Steps::Next& next) {
        if (store.marked() != 20)
            throw std::runtime_error("the first passes left sales unacknowledged");
        postThen(
            *store.engine, [](AgentContext& ctx) { ctx.scheduler.enableUploadTimer(); },
            [&, next] {
                QTimer::singleShot(1500, qApp, [&, next] {
                    link.resetTurns();
                    QTimer::singleShot(idleSeconds * 1000, qApp, [&, next] {
                        idlePerSecond = double(link.turns()) / idleSeconds;
                        postThen(
                            *store.engine,
                            [](AgentContext& ctx) {
                                ctx.scheduler.disableUploadTimer();
                                ctx.scheduler.disableCountdownTimer();
                            },
                            next);
                    });
                });
            });
    });
    steps.then([&](const Steps::Next& next) { drainThrough(store, link, n, 21, {}, still, next); });
    steps.then([&](const Steps::Next& next) {
        if (store.marked() != 20 + n)
            throw std::runtime_error("the drain left sales unacknowledged");
        drainThrough(store, link, n, 21 + n, kDelay, slowed, next);
    });
    steps.thenDo([&] {
        if (store.marked() != 20 + 2 * n)
            throw std::runtime_error("the slowed drain left sales unacknowledged");
        const double delayMs = std::chrono::duration<double, std::milli>(kDelay).count();
        const double stillMs = still.span.time.wall * 1000 / n;
        const double slowedMs = slowed.span.time.wall * 1000 / n;
        const double floorMs = 2 * delayMs + stillMs;
        std::printf("  idle: %.1f round trips a second  (aim <= 2)\n", idlePerSecond);
        std::printf("  drain without delay: %.2f round trips per sale  (aim <= 3), %.2f ms a sale; "
                    "longest main-thread stall %.1f ms\n",
                    double(still.turns) / n, stillMs, still.span.stallMs);
        std::printf("  drain at %.0f ms a round trip: %.2f round trips per sale, %.2f ms a sale "
                    "against the floor 2 x %.0f ms + %.2f ms = %.2f ms: ratio %.2f  (aim <= "
                    "1.3); longest main-thread stall %.1f ms\n",
                    delayMs, double(slowed.turns) / n, slowedMs, delayMs, stillMs, floorMs,
                    slowedMs / floorMs, slowed.span.stallMs);
    });
    return steps.exec();
}
