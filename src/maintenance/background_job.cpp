#include "maintenance/background_job.h"
#include "data/quit_deadline.h"

#include <QDeadlineTimer>
#include <QThread>
#include <memory>
#include <stdexcept>

namespace tarnvik::maintenance {

namespace {

class JobStopped : public std::runtime_error {
  public:
    JobStopped() : std::runtime_error("Operação interrompida: o console foi fechado") {}
};

} // namespace

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
    if (!m_thread)
        return;
    m_stop = true;
    // The job's thread uses this object to its end, so it cannot be left
    // behind; a job that does not stop in time (a read on a dead link) ends
    // the process instead of holding it.
    if (!m_thread->wait(QDeadlineTimer(quitWaitMs(kStopWaitMs))))
        endProcessNow(QStringLiteral("A operação do console não terminou a tempo"));
    delete m_thread;
}

void BackgroundJob::start(const QString& what, Work work, Done done) {
    if (m_thread)
        throw std::logic_error("Aguarde o término da operação em andamento.");
    m_stop = false;
    auto failure = std::make_shared<std::exception_ptr>();
    m_thread = QThread::create([this, work = std::move(work), failure] {
        const Progress progress = [this](qint64 count) {
            if (m_stop)
                throw JobStopped();
            emit progressed(count);
        };
        try {
            work(progress);
        } catch (...) {
            *failure = std::current_exception();
        }
    });
    // The thread has ended its work when it says it finished; whatever is
    // left of it is gone before its object is deleted (QThread waits for
    // that last step itself).
    connect(m_thread, &QThread::finished, this, [this, done = std::move(done), failure] {
        QThread* ended = m_thread;
        m_thread = nullptr;
        ended->deleteLater();
        try {
            done(*failure);
        } catch (...) {
            // The caller reports its own errors; nothing may leave a slot.
        }
        emit finished();
    });
    emit started(what);
    m_thread->start();
}

} // namespace tarnvik::maintenance
