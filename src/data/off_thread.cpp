#include "data/off_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>

namespace tarnvik {

namespace {

// Workers are kept for a while and used again: a sale costs two jobs (its
// request and its acknowledgement), and a thread made and unmade for each
// showed in the upload's figures (its stack's mapping and unmapping). A
// waiting call's job never waits for the window, so a new job never waits
// for an old one either: the pool grows rather than queue them.
QThreadPool& workers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(60000);
        return p;
    }();
    return *pool;
}

// Well under the 50 ms the window may go unserved.
constexpr int kQuickWaitMs = 5;

} // namespace

bool onApplicationThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool runOffThread(const std::function<void()>& job, const std::function<void()>& stop) {
    if (!onApplicationThread()) {
        job();
        return true;
    }
    QEventLoop loop;
    std::atomic<bool> done{false};
    // The job's end: the worker holds its own share of the promise, so this
    // frame may go as soon as the wait is over.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> endedFuture = ended->get_future();
    std::exception_ptr failure;
    workers().start([&, ended] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        // Queued: the loop lives on the waiting thread. A quit that arrives
        // before the loop runs is kept until it does.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        ended->set_value();
    });
    // Most jobs (a commit, a request on the store's network) end within a
    // few milliseconds: waiting for them right here, a moment the window does
    // not notice, spares the local loop's round trip, which showed in the
    // upload's figures.
    if (endedFuture.wait_for(std::chrono::milliseconds(kQuickWaitMs)) != std::future_status::ready)
        loop.exec();
    // Nothing but the application's exit ends the loop before the worker
    // says so (and then the loop does not even start).
    const bool whole = done;
    if (!whole && stop)
        stop();
    endedFuture.wait();
    if (failure)
        std::rethrow_exception(failure);
    return whole;
}

} // namespace tarnvik
