#pragma once
// "Manutenção": the administrator's password first, then a fresh console,
// shown modally and destroyed when it closes.
#include "maintenance/gui/console_form.h"
#include "shell/secrets.h"

class QWidget;

namespace tarnvik::maintenance {

void openMaintenanceConsole(QWidget* owner, const ConsoleParts& parts, const Secrets& secrets);

} // namespace tarnvik::maintenance
