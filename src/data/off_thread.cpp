#include "data/off_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <exception>
#include <thread>

namespace tarnvik {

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
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        // Queued: the loop lives on the waiting thread. A quit that arrives
        // before the loop runs is kept until it does.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Nothing but the application's exit ends the loop before the worker
    // says so (and then the loop does not even start).
    const bool whole = done;
    if (!whole && stop)
        stop();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return whole;
}

} // namespace tarnvik
