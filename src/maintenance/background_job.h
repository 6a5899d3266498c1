#pragma once
// One job of the console at a time, run on a thread of its own so that the
// window (and the agent behind it) goes on while it lasts: the job's outcome
// comes back to the thread of this object by a queued call, never by waiting
// for it. A job touches nothing of the window: it works on copies and on a
// connection it opens itself (a Qt connection belongs to its thread).
#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>

class QThread;

namespace tarnvik::maintenance {

class BackgroundJob : public QObject {
    Q_OBJECT
  public:
    // What the job calls now and then with how much it has done (rows
    // written, say). It throws once the job was asked to stop, so a job
    // ends at its next report.
    using Progress = std::function<void(qint64 done)>;
    using Work = std::function<void(const Progress& progress)>;
    // The job's exception, or null when it ended well.
    using Done = std::function<void(std::exception_ptr failure)>;

    explicit BackgroundJob(QObject* parent = nullptr);
    // A job still running (the program is quitting under the console) is
    // asked to stop and waited for: it ends at its next progress report, or
    // within the lock time-out of its write, so the wait is short and the
    // job's connection is closed on its own thread. The wait is bounded (by
    // what is left of the quit budget, or kStopWaitMs when the program is
    // not quitting): a job that has not ended by then ends the process
    // (data/quit_deadline.h), since its thread still uses this object.
    ~BackgroundJob() override;
    static constexpr int kStopWaitMs = 30000;

    bool busy() const { return m_thread != nullptr; }

    // Runs `work` on a new thread and then `done` on this object's thread.
    // `what` says what is being done (the console shows it while it lasts).
    // Throws std::logic_error while another job runs.
    void start(const QString& what, Work work, Done done);

  signals:
    void started(const QString& what);
    // Emitted on the job's thread; receivers on other threads get it queued.
    void progressed(qint64 done);
    // After `done` ran.
    void finished();

  private:
    QThread* m_thread = nullptr;
    std::atomic_bool m_stop{false};
};

} // namespace tarnvik::maintenance
