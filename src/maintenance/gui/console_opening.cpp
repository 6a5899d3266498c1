/*
 * Gates the console behind the administrator password: any answer but Granted returns before a
 * connection is made or a window built.
 */
#include "maintenance/gui/console_opening.h"
#include "maintenance/admin_access.h"
#include "maintenance/gui/console_form.h"
#include <memory>

namespace tarnvik::maintenance {

void openMaintenanceConsole(QWidget* owner, const ConsoleSetup& setup, const Secrets& secrets) {
    if (askAdministratorPassword(setup.dialogs, secrets) != AdminAccess::Granted)
        return;
    // Declared before the console, so it is destroyed after it.
    Database own;
    own.attach(setup.where);
    const ConsoleParts parts{own, setup.uploads, setup.dialogs, setup.exportRequest,
                             setup.branchStored};
    // Every opening starts from nothing: empty editor, empty grid, count 0.
    auto console = std::make_unique<TFScripts>(parts, owner);
    console->exec();
}

} // namespace tarnvik::maintenance
