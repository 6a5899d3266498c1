#pragma once
// What the console works with, built headless: a fresh embedded database
// from the schema fixture opened through the program's own connection code,
// the scheduler with its board, and dialogs that answer from a script.
#include "db/database.h"
#include "maintenance/script_console.h"
#include "ports/progress_board.h"
#include "station/scheduler.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarnvik::test {

struct MaintenanceFixture {
    MaintenanceFixture() {
        if (!dir.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        dbPath = createEmbeddedDatabase(dir.path());
        database.attach(AttachmentParameters{QString(), dbPath, serverPassword()});
        seeder = std::make_unique<SqlSeeder>(dbPath);
    }

    QTemporaryDir dir;
    QString dbPath;
    Database database;
    ProgressBoard board;
    Scheduler scheduler{board};
    RecordingDialogs dialogs;
    std::unique_ptr<SqlSeeder> seeder;
};

// Waits, serving events, until the console's own connection has answered
// everything asked of it. False when it did not in time.
inline bool waitForSession(maintenance::ScriptConsole& console, int timeoutMs = 30000) {
    return QTest::qWaitFor([&] { return !console.session().busy(); }, timeoutMs);
}

// Waits, serving events, for what the console still reads and for its job
// (if one runs) to deliver its outcome. False when it did not end in time.
inline bool waitForJob(maintenance::ScriptConsole& console, int timeoutMs = 30000) {
    if (!waitForSession(console, timeoutMs))
        return false;
    if (!console.busy())
        return true;
    QSignalSpy ended(&console.jobs(), &maintenance::BackgroundJob::finished);
    return ended.wait(timeoutMs);
}

// "Zerar Tabelas" up to its question: true when the job that empties was
// started (the question answered Yes).
inline bool emptyStoreDataAsked(maintenance::ScriptConsole& console) {
    std::optional<bool> started;
    console.emptyStoreData([&started](bool s) { started = s; });
    if (!QTest::qWaitFor([&] { return started.has_value(); }, 30000))
        return false;
    return started.value_or(false);
}

// Ticks every 10 ms on the thread that makes it (the window's, in a test)
// and keeps the longest time between two ticks: how long that thread was
// kept from answering.
struct TickGaps {
    TickGaps() {
        clock.start();
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
            ++ticks;
        });
        timer.start();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int ticks = 0;
};

// A second attachment, as the POS front end holds one, keeping `row` of a
// table locked by an UPDATE it has not committed; rolled back at the end.
struct HeldRow {
    HeldRow(const QString& dbPath, const QString& update) : pos(dbPath) {
        if (!pos.db().transaction())
            throw std::runtime_error("cannot start the POS's transaction");
        QSqlQuery q(pos.db());
        if (!q.exec(update))
            throw std::runtime_error(q.lastError().text().toStdString());
    }
    ~HeldRow() { pos.db().rollback(); }
    SqlSeeder pos;
};

} // namespace tarnvik::test
