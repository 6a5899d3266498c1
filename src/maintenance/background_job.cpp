#include "maintenance/background_job.h"
#include "data/closing.h"
#include "data/quit_deadline.h"
#include "maintenance/job_thread.h"

#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace tarnvik::maintenance {

namespace {

class JobStopped : public std::runtime_error {
  public:
    JobStopped() : std::runtime_error("Operação interrompida: o console foi fechado") {}
};

std::atomic_int g_threadsRunning{0};
std::mutex g_endedMutex;
std::condition_variable g_ended;

void threadEnded() {
    const std::lock_guard lock(g_endedMutex);
    --g_threadsRunning;
    g_ended.notify_all();
}

} // namespace

bool JobMailbox::post(std::function<void()> call) {
    const std::lock_guard lock(m_mutex);
    if (!m_owner)
        return false;
    QMetaObject::invokeMethod(m_owner, std::move(call), Qt::QueuedConnection);
    return true;
}

void JobMailbox::close() {
    const std::lock_guard lock(m_mutex);
    m_owner = nullptr;
}

int jobThreadsRunning() {
    return g_threadsRunning.load();
}

bool waitForJobThreads(int timeoutMs) {
    std::unique_lock lock(g_endedMutex);
    return g_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [] { return g_threadsRunning.load() == 0; });
}

void awaitJobThreadsOrEndProcess() {
    // Not quitting (a test, a tool): as long as a left-behind read may take.
    constexpr int kWaitWhenNotQuittingMs = 30000;
    if (!waitForJobThreads(quitWaitMs(kWaitWhenNotQuittingMs)))
        endProcessNow(QStringLiteral("A operação do console não terminou a tempo"));
}

void startDetachedJobThread(std::function<void()> body) {
    ++g_threadsRunning;
    try {
        std::thread([body = std::move(body)]() mutable {
            try {
                body();
            } catch (...) {
                // A thread's body reports through its mailbox; nothing else
                // may leave it.
            }
            // What the body owned (an attachment above all) is released
            // here, on this thread, before it counts as ended.
            body = nullptr;
            threadEnded();
        }).detach();
    } catch (...) {
        threadEnded();
        throw;
    }
}

// What a job's thread shares with the object that started it.
struct BackgroundJob::Run {
    explicit Run(QObject* owner) : mailbox(owner) {}
    JobMailbox mailbox;
    std::atomic_bool stop{false};
};

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    if (!m_run)
        return;
    m_run->mailbox.close();
    m_run->stop = true;
}

void BackgroundJob::start(const QString& what, Work work, Done done) {
    if (m_running)
        throw std::logic_error("Aguarde o término da operação em andamento.");
    if (m_run)
        m_run->mailbox.close(); // the last job's: nothing more comes from it
    auto run = std::make_shared<Run>(this);
    m_run = run;
    m_running = true;
    emit started(what);
    const auto ended = [this, run, done = std::move(done)](std::exception_ptr failure) {
        if (m_run != run)
            return;
        m_running = false;
        // While the program is closing an outcome is not shown: a box would
        // wait for a click nobody gives.
        if (!closing()) {
            try {
                done(failure);
            } catch (...) {
                // The caller reports its own errors; nothing may leave a slot.
            }
        }
        emit finished();
    };
    try {
        // The calls posted below run on this object's thread, and only
        // while it lives (the mailbox sees to it), so they may use it.
        startDetachedJobThread([this, run, work = std::move(work), ended]() {
            const Progress progress = [this, run](qint64 count) {
                if (run->stop || closing())
                    throw JobStopped();
                run->mailbox.post([this, run, count] {
                    if (m_run == run)
                        emit progressed(count);
                });
            };
            std::exception_ptr failure;
            try {
                work(progress);
            } catch (...) {
                failure = std::current_exception();
            }
            run->mailbox.post([ended, failure] { ended(failure); });
        });
    } catch (...) {
        m_running = false;
        m_run.reset();
        throw;
    }
}

} // namespace tarnvik::maintenance
