#pragma once
// Everything the Parts share while Tarnvik runs: the terminal settings, the
// connection, the Branch record, the two web service channels, the scheduler,
// the progress board, the dialogs and the working fields. One instance lives
// for the whole run; the main window shows it, the logic works on it.
#include "shell/database.h"
#include "shell/progress_board.h"
#include "shell/run_guard.h"
#include "shell/scheduler.h"
#include "shell/terminal_settings.h"
#include "shell/user_dialogs.h"
#include "data/branch_record.h"
#include "data/web_channel.h"
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

namespace tarnvik {

struct AgentContext {
    AgentContext(ProgressBoard& b, Scheduler& s, UserDialogs& d)
        : board(b), scheduler(s), dialogs(d) {}

    TerminalSettings settings;
    QString dbPassword;
    Database database;
    BranchRecord branch;

    WebChannel channel1; // downloads
    WebChannel channel2; // uploads and server-side deletes

    ProgressBoard& board;
    Scheduler& scheduler;
    UserDialogs& dialogs;

    // Folder of configPDV.txt, log_internet.txt and listagemCSV.txt: the
    // executable's folder in the program, a temporary folder in tests.
    QString appDir;

    // Working fields
    bool vConexaoInternet = false;
    int qtdeClientes = 0;
    int qtdeProdutos = 0;

    // Re-entry guards (see run_guard.h)
    RunFlag receiveRunFlag;
    RunFlag withdrawalUploadFlag;

    // Lets pending events run (timer ticks, clicks) where a Part says so.
    std::function<void()> processEvents = [] { QCoreApplication::processEvents(); };

    // Shows or clears the busy cursor around blocking calls; the window sets it.
    std::function<void(bool)> setBusyCursor = [](bool) {};

    // Today's date and the current time; tests pin them.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QDate today() const { return now().date(); }
};

} // namespace tarnvik
