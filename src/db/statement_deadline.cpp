#include "db/statement_deadline.h"

#include "db/native_client.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnvik {

struct StatementDeadline::Impl {
    using Clock = std::chrono::steady_clock;

    Impl(isc_db_handle handle, int seconds) : db(handle), limit(std::chrono::seconds(seconds)) {
        watcher = std::thread([this] { watch(); });
    }
    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        watcher.join();
    }

    void watch() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (!armed) {
                idle = true;
                changed.wait(lock);
                idle = false;
                continue;
            }
            const Clock::time_point until = deadline;
            if (changed.wait_until(lock, until) == std::cv_status::timeout && armed &&
                deadline == until && !stopping) {
                ISC_STATUS_ARRAY status{};
                fired = true;
                armed = false;
                fb_cancel_operation(status, &db, fb_cancel_raise);
            }
        }
    }

    isc_db_handle db;
    const Clock::duration limit;
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool fired = false;
    bool stopping = false;
    bool idle = false; // waiting for the next arm, not for a deadline
    Clock::time_point deadline;
    std::thread watcher;
};

StatementDeadline::StatementDeadline(const QSqlDatabase& db, int seconds)
    : d(std::make_unique<Impl>(native::attachmentOf(db), seconds)) {}

StatementDeadline::~StatementDeadline() = default;

// Arming and disarming wake the watcher only when it waits for an arm: one
// waiting for an older deadline finds, when it wakes, that the statement it
// watched has ended (or that a later deadline stands), so a download's
// thousands of rows cost no thread switches.
void StatementDeadline::arm() {
    bool wake = false;
    {
        std::lock_guard lock(d->mutex);
        d->armed = true;
        d->fired = false;
        d->deadline = Impl::Clock::now() + d->limit;
        wake = d->idle;
    }
    if (wake)
        d->changed.notify_all();
}

void StatementDeadline::disarm() {
    std::lock_guard lock(d->mutex);
    d->armed = false;
}

bool StatementDeadline::fired() const {
    std::lock_guard lock(d->mutex);
    return d->fired;
}

} // namespace tarnvik
