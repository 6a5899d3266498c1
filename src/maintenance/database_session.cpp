#include "maintenance/database_session.h"
#include "data/closing.h"
#include "db/db_error.h"
#include "maintenance/job_thread.h"

#include <QSqlQuery>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tarnvik::maintenance {

SessionLink::~SessionLink() {
    m_cursors.clear(); // before the attachment they read from
}

QSqlDatabase SessionLink::db() {
    if (!m_attachment)
        m_attachment = std::make_unique<SideAttachment>(m_where);
    return m_attachment->handle();
}

QSqlQuery& SessionLink::cursor(int id) {
    auto& slot = m_cursors[id];
    if (!slot)
        slot = std::make_unique<QSqlQuery>(db());
    return *slot;
}

void SessionLink::dropCursor(int id) {
    m_cursors.erase(id);
}

void SessionLink::detach() {
    m_cursors.clear();
    m_attachment.reset();
}

struct DatabaseSession::Shared {
    explicit Shared(QObject* owner) : mailbox(owner) {}
    JobMailbox mailbox;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<Task, Done>> queue;
    bool stop = false;
    bool threadStarted = false;
};

DatabaseSession::DatabaseSession(AttachmentParameters where, QObject* parent)
    : QObject(parent), m_where(std::move(where)), m_shared(std::make_shared<Shared>(this)) {}

DatabaseSession::~DatabaseSession() {
    m_shared->mailbox.close();
    const std::lock_guard lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->queue.clear();
    m_shared->wake.notify_all();
}

void DatabaseSession::run(Task task, Done done) {
    bool startThread = false;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->queue.emplace_back(std::move(task), std::move(done));
        startThread = !m_shared->threadStarted;
        m_shared->threadStarted = true;
    }
    if (++m_pending == 1)
        emit busyChanged(true);
    if (!startThread) {
        m_shared->wake.notify_all();
        return;
    }
    // The thread is made at the first task, so a form that never reads
    // costs none. When none can be made, the tasks fail as a task would.
    try {
        startDetachedJobThread(
            [this, shared = m_shared, where = m_where] { serve(this, shared, where); });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        std::deque<std::pair<Task, Done>> dropped;
        {
            const std::lock_guard lock(m_shared->mutex);
            dropped.swap(m_shared->queue);
            m_shared->threadStarted = false;
        }
        for (auto& item : dropped)
            m_shared->mailbox.post(
                [this, done = std::move(item.second), failure] { delivered(done, failure); });
    }
}

void DatabaseSession::delivered(const Done& done, std::exception_ptr failure) {
    --m_pending;
    // While the program is closing an outcome is not shown: a box would
    // wait for a click nobody gives.
    if (done && !closing()) {
        try {
            done(failure);
        } catch (...) {
            // The owner reports its own errors; nothing may leave a slot.
        }
    }
    if (m_pending == 0)
        emit busyChanged(false);
}

void DatabaseSession::serve(DatabaseSession* owner, const std::shared_ptr<Shared>& shared,
                            const AttachmentParameters& where) {
    SessionLink link(where);
    for (;;) {
        std::pair<Task, Done> next;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
            if (shared->stop)
                return;
            next = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        std::exception_ptr failure;
        try {
            next.first(link);
        } catch (const DbError& e) {
            failure = std::current_exception();
            if (e.connectionLost())
                link.detach();
        } catch (...) {
            failure = std::current_exception();
        }
        // Posted calls run on the owner's thread and only while it lives,
        // so they may use it.
        shared->mailbox.post(
            [owner, done = std::move(next.second), failure] { owner->delivered(done, failure); });
    }
}

} // namespace tarnvik::maintenance
