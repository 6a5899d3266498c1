#pragma once
// `tarnvik --check`: the technician's and support's first question, answered
// without a window and without changing anything. It reads the settings and
// the secrets, opens the database, reads the Branch record, probes the web
// service and counts what is pending, one line per step, and stops at the
// first failure.
//
// It is not a second agent: it takes no single-instance lock, writes no
// connectivity log and marks nothing. A database on this PC that the running
// agent holds open (the embedded engine keeps the file to itself) is said to
// be so, and the steps that need it are left out, instead of a lock error.
#include "station/secrets.h"
#include <QDateTime>
#include <QString>
#include <functional>

namespace tarnvik {

enum class CheckStatus { Ok, Failed, Skipped };

struct CheckLine {
    CheckStatus status = CheckStatus::Ok;
    QString step;   // "configuração", "senhas", "banco de dados", ...
    QString detail; // what was found, or the reason
};

struct HealthCheckSetup {
    QString appDir; // the folder of configPDV.txt
    QString secretsFile = defaultSecretsFilePath();
    std::function<bool()> agentRunning = [] { return false; };
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// Reports each step as it ends. True when no step failed.
bool runHealthCheck(const HealthCheckSetup& setup,
                    const std::function<void(const CheckLine&)>& report);

// "OK     senhas: ...", "FALHA  banco de dados: ...", "PULADO filial: ...".
QString formatCheckLine(const CheckLine& line);

} // namespace tarnvik
