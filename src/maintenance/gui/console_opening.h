#pragma once
// "Manutenção": the administrator's password first, then a fresh console on
// a connection of its own (never the engine's: the uploads go on while the
// console is open), shown modally and destroyed when it closes.
#include "db/database.h"
#include "maintenance/export_request.h"
#include "ports/upload_switch.h"
#include "ports/user_dialogs.h"
#include "station/secrets.h"
#include <functional>

class QWidget;

namespace tarnvik::maintenance {

struct ConsoleSetup {
    AttachmentParameters where; // the store database
    UploadSwitch& uploads;      // "Parar Servidor", "Iniciar Servidor"
    UserDialogs& dialogs;
    ExportRequest& exportRequest;
    // After the branch registration stored a row of `filial`.
    std::function<void()> branchStored = {};
};

void openMaintenanceConsole(QWidget* owner, const ConsoleSetup& setup, const Secrets& secrets);

} // namespace tarnvik::maintenance
