#pragma once
// What this terminal is and holds open for the whole run: its settings and
// secrets, the connection to the store database, the Branch record read from
// it, the folder configPDV.txt is read from (the executable's folder in the
// program, a temporary folder in tests) and the folder the agent writes
// log_internet.txt and listagemCSV.txt to.
#include "db/branch_record.h"
#include "db/database.h"
#include "station/secrets.h"
#include "station/terminal_settings.h"
#include <QString>

namespace tarnvik {

struct Station {
    TerminalSettings settings;
    Secrets secrets;
    Database database;
    BranchRecord branch;
    QString appDir;
    // The data folder (--data-dir, TARNVIK_DATA_DIR); empty: appDir. An
    // installed program's folder is root's: it writes to the group's folder.
    QString dataDir;
    const QString& filesDir() const { return dataDir.isEmpty() ? appDir : dataDir; }
    // The indexes the agent needs have been looked for in this run (at
    // start, or at the first reconnection when the start found no database).
    bool historyIndexesTried = false;
};

} // namespace tarnvik
