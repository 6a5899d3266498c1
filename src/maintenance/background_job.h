#pragma once
// One job of the console at a time, run on a thread of its own so that the
// window (and the agent behind it) goes on while it lasts: the job's outcome
// comes back to the thread of this object by a queued call, never by waiting
// for it. A job touches nothing of the window: it works on copies and on a
// connection it opens itself (a Qt connection belongs to its thread).
//
// Nobody ever waits for a job. Its thread owns what it works with (its
// attachment, its copies, its share of the mailbox below), so the object
// that started it may go while it runs: a job whose database does not
// answer is left behind, asked to stop, and ends by itself when the call it
// waits in returns, closing its attachment on its own thread and reporting
// to nobody.
#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnvik::maintenance {

// Where a job's thread sends what it has to say: to `owner`'s thread by a
// queued call while the owner lives, to nobody once it has gone. The owner
// closes it first thing in its destructor; a call already queued then dies
// with the owner's posted events.
class JobMailbox {
  public:
    explicit JobMailbox(QObject* owner) : m_owner(owner) {}
    // False once closed (nothing was sent).
    bool post(std::function<void()> call);
    void close();

  private:
    std::mutex m_mutex;
    QObject* m_owner;
};

// Threads of jobs and sessions still running, left behind included: what
// the program's end may look at before it lets the process go.
int jobThreadsRunning();
// Waits up to `timeoutMs` for every one of them to end (for the program's
// end only: a thread left inside the database client while the process
// unloads it could crash the exit). True when none runs any more.
bool waitForJobThreads(int timeoutMs);
// The program's end: waits for them within what is left of the quit budget
// (data/quit_deadline.h), and ends the process, saying "A operação do
// console não terminou a tempo", when one still runs then.
void awaitJobThreadsOrEndProcess();

class BackgroundJob : public QObject {
    Q_OBJECT
  public:
    // What the job calls now and then with how much it has done (rows
    // written, say). It throws once the job was asked to stop or the
    // program is closing, so a job ends at its next report.
    using Progress = std::function<void(qint64 done)>;
    using Work = std::function<void(const Progress& progress)>;
    // The job's exception, or null when it ended well.
    using Done = std::function<void(std::exception_ptr failure)>;

    explicit BackgroundJob(QObject* parent = nullptr);
    // Returns at once: a job still running is asked to stop (it ends at its
    // next progress report; a write gives up within its lock time-out, a
    // read when its call returns) and left to end by itself; `done` is not
    // called then.
    ~BackgroundJob() override;

    bool busy() const { return m_running; }

    // Runs `work` on a new thread and then `done` on this object's thread
    // (not while the program is closing: nothing is shown then).
    // `work` must own what it captures (copies, shared pointers): it may
    // outlive this object. `what` says what is being done (the console shows
    // it while it lasts). Throws std::logic_error while another job runs.
    void start(const QString& what, Work work, Done done);

  signals:
    void started(const QString& what);
    // Delivered on this object's thread, in order, before `finished`.
    void progressed(qint64 done);
    // After `done` ran.
    void finished();

  private:
    struct Run;
    std::shared_ptr<Run> m_run;
    bool m_running = false;
};

} // namespace tarnvik::maintenance
