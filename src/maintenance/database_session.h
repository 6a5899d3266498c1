#pragma once
// A connection of its own on a thread of its own, for as long as its owner
// (a form) is open: what the form reads and writes runs there, one task
// after the other, on an attachment made by the first task, and each task's
// outcome comes back to the owner's thread by a queued call. The window's
// thread never waits for the database.
//
// The owner never waits for the session either: destroyed while a task
// waits on a database that does not answer, it leaves the thread behind,
// which drops whatever else was queued, ends once that call returns, and
// closes its attachment on its own thread, reporting to nobody.
#include "db/database.h"
#include "maintenance/background_job.h"
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace tarnvik::maintenance {

// What a task works with, on the session's thread only.
class SessionLink {
  public:
    explicit SessionLink(AttachmentParameters where) : m_where(std::move(where)) {}
    ~SessionLink();
    SessionLink(const SessionLink&) = delete;
    SessionLink& operator=(const SessionLink&) = delete;

    // The attachment, made at the first call. Throws DbError.
    QSqlDatabase db();
    const AttachmentParameters& where() const { return m_where; }

    // Cursors kept open between tasks (a result read as it is scrolled),
    // by a number the owner chose; they go before the attachment does.
    QSqlQuery& cursor(int id);
    bool hasCursor(int id) const { return m_cursors.count(id) > 0; }
    void dropCursor(int id);

    // The attachment is gone (the server restarted, the link dropped): it
    // and its cursors are let go, and the next db() attaches again.
    void detach();

  private:
    AttachmentParameters m_where;
    std::unique_ptr<SideAttachment> m_attachment;
    std::map<int, std::unique_ptr<QSqlQuery>> m_cursors;
};

class DatabaseSession : public QObject {
    Q_OBJECT
  public:
    // Runs on the session's thread; throws whatever it likes.
    using Task = std::function<void(SessionLink& link)>;
    // Runs on the owner's thread with the task's exception, or null.
    using Done = std::function<void(std::exception_ptr failure)>;

    explicit DatabaseSession(AttachmentParameters where, QObject* parent = nullptr);
    ~DatabaseSession() override; // returns at once (see above)

    const AttachmentParameters& where() const { return m_where; }

    // Queues `task`; `done` runs here once it has ended (not when this
    // session is gone by then, nor while the program is closing). A task
    // must own what it captures.
    void run(Task task, Done done);
    // Tasks queued or running whose outcome has not come back yet.
    int pending() const { return m_pending; }
    bool busy() const { return m_pending > 0; }

  signals:
    // The session began waiting (true) or has nothing left to wait for.
    void busyChanged(bool busy);

  private:
    struct Shared;
    // The session's thread: runs the queue until the owner goes. Uses
    // `owner` only in calls posted through the mailbox (it may be gone).
    static void serve(DatabaseSession* owner, const std::shared_ptr<Shared>& shared,
                      const AttachmentParameters& where);
    void delivered(const Done& done, std::exception_ptr failure);

    AttachmentParameters m_where;
    std::shared_ptr<Shared> m_shared;
    int m_pending = 0;
};

} // namespace tarnvik::maintenance
