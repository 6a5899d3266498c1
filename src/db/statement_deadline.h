#pragma once
// A bounded wait for statements that go through Qt's driver, whose
// transactions wait without limit for a row someone else holds (the
// downloads' batches write through it). While armed, a statement that runs
// longer than the deadline is cancelled through the Firebird client
// (fb_cancel_operation on the attachment, from a thread of the deadline's
// own); the statement then fails, and fired() says why. Arm it around a
// statement that should take milliseconds: a row write, not a long query.
#include <QSqlDatabase>
#include <memory>

namespace tarnvik {

class StatementDeadline {
  public:
    // Throws DbError when the connection is not open.
    StatementDeadline(const QSqlDatabase& db, int seconds);
    ~StatementDeadline();
    StatementDeadline(const StatementDeadline&) = delete;
    StatementDeadline& operator=(const StatementDeadline&) = delete;

    void arm();
    void disarm();
    // The last armed statement was cancelled for running past the deadline.
    bool fired() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tarnvik
