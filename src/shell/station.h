#pragma once
// What this terminal is and holds open for the whole run: its settings and
// secrets, the connection to the store database, the Branch record read from
// it, and the folder of its files (configPDV.txt, log_internet.txt,
// listagemCSV.txt: the executable's folder in the program, a temporary
// folder in tests).
#include "data/branch_record.h"
#include "shell/database.h"
#include "shell/secrets.h"
#include "shell/terminal_settings.h"
#include <QString>

namespace tarnvik {

struct Station {
    TerminalSettings settings;
    Secrets secrets;
    Database database;
    BranchRecord branch;
    QString appDir;
    // The indexes the agent needs have been looked for in this run (at
    // start, or at the first reconnection when the start found no database).
    bool historyIndexesTried = false;
};

} // namespace tarnvik
