#include "maintenance/gui/console_opening.h"
#include "maintenance/admin_access.h"
#include "maintenance/gui/console_form.h"
#include <memory>

namespace tarnvik::maintenance {

void openMaintenanceConsole(QWidget* owner, const ConsoleSetup& setup, const Secrets& secrets) {
    if (askAdministratorPassword(setup.dialogs, secrets) != AdminAccess::Granted)
        return;
    // The console attaches a connection of its own with its first read,
    // away from the window's thread.
    const ConsoleParts parts{setup.where, setup.uploads, setup.dialogs, setup.exportRequest,
                             setup.branchStored};
    // Every opening starts from nothing: empty editor, empty grid, count 0.
    auto console = std::make_unique<TFScripts>(parts, owner);
    console->exec();
}

} // namespace tarnvik::maintenance
