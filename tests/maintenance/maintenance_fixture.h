#pragma once
// What the console works with, built headless: a fresh embedded database
// from the schema fixture opened through the program's own connection code,
// the scheduler with its board, and dialogs that answer from a script.
#include "maintenance/script_console.h"
#include "shell/database.h"
#include "shell/progress_board.h"
#include "shell/scheduler.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace tarnvik::test {

struct MaintenanceFixture {
    MaintenanceFixture() {
        if (!dir.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        dbPath = createEmbeddedDatabase(dir.path());
        TerminalSettings settings;
        settings.vCONFIG_BASE = dbPath;
        database.attach(settings, serverPassword());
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

} // namespace tarnvik::test
