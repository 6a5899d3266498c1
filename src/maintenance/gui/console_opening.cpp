#include "maintenance/gui/console_opening.h"
#include "maintenance/admin_access.h"
#include <memory>

namespace tarnvik::maintenance {

void openMaintenanceConsole(QWidget* owner, const ConsoleParts& parts, const Secrets& secrets) {
    if (askAdministratorPassword(parts.dialogs, secrets) != AdminAccess::Granted)
        return;
    // Every opening starts from nothing: empty editor, empty grid, count 0.
    auto console = std::make_unique<TFScripts>(parts, owner);
    console->exec();
}

} // namespace tarnvik::maintenance
