#include "db/collection_pause.h"
#include "db/link_watch.h"
#include "db/native_client.h"

#include <optional>

namespace tarnvik {

struct CollectionPause::Impl {
    isc_db_handle db = 0;
    LinkWatch* watch = nullptr;
    unsigned int abortable = 0;
    std::chrono::milliseconds renewal{};
    qint64 begunMs = 0;
    std::optional<native::NativeTransaction> pause;

    void begin() noexcept {
        try {
            const DatabaseStep step(watch, abortable);
            pause.emplace(&db, native::kSnapshotReadTpb);
            begunMs = LinkWatch::nowMs();
        } catch (...) {
            // Only an economy: the run goes on without it, and a lost
            // attachment is found by the run's own next step.
            pause.reset();
        }
    }
    void end() noexcept {
        if (!pause)
            return;
        const DatabaseStep step(watch, abortable);
        try {
            pause->commit();
        } catch (...) {
        }
        pause.reset(); // rolled back if the commit failed
    }
};

CollectionPause::CollectionPause(const Database& db, std::chrono::milliseconds renewal) noexcept
    : d(std::make_unique<Impl>()) {
    try {
        d->db = native::attachmentOf(db.handle());
    } catch (...) {
        return; // no attachment: nothing to pause
    }
    d->watch = db.linkWatch();
    d->abortable = db.abortableAttachment();
    d->renewal = renewal;
    d->begin();
}

CollectionPause::~CollectionPause() {
    d->end();
}

void CollectionPause::renewWhenDue() noexcept {
    if (!d->pause || LinkWatch::nowMs() - d->begunMs < d->renewal.count())
        return;
    d->end();
    d->begin();
}

bool CollectionPause::active() const noexcept {
    return d->pause.has_value();
}

} // namespace tarnvik
