#pragma once
// A pause of the garbage collection of record versions made while it lasts,
// for a run of many short writes to the same rows' pages: the upload's marks.
//
// Each mark leaves the sale's earlier version (and its entry in the
// sincroniza index) behind. Collected at once, every mark was followed by
// the engine's collector writing those pages again with forced writes, one
// sale at a time, beside the next mark's own commit on the same disk; left
// until the run ends, the collector takes each page once for many sales.
// Measured on a drain of 2,000 sales: about a third less processor time
// and a fifth less wall time (see the README's performance section).
//
// The pause is a read-only snapshot transaction held open on the
// attachment: it reads nothing, locks nothing, and keeps versions only as
// long as it lives. It is begun again every `renewal` so that a long run (a
// slow service, a large backlog) never holds the collection back for long.
// It is only an economy: a pause that cannot begin leaves the run as it was.
#include "db/database.h"

#include <chrono>
#include <memory>

namespace tarnvik {

class CollectionPause {
  public:
    static constexpr std::chrono::seconds kDefaultRenewal{10};

    explicit CollectionPause(const Database& db,
                             std::chrono::milliseconds renewal = kDefaultRenewal) noexcept;
    ~CollectionPause();
    CollectionPause(const CollectionPause&) = delete;
    CollectionPause& operator=(const CollectionPause&) = delete;

    // Ends the pause and begins it anew once it is older than the renewal;
    // a step between two writes of the run. Throws nothing.
    void renewWhenDue() noexcept;
    bool active() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tarnvik
