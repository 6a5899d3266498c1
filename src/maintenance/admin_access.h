#pragma once
// The administrator's password prompt in front of the maintenance console.
#include "ports/user_dialogs.h"
#include "station/secrets.h"

namespace tarnvik::maintenance {

enum class AdminAccess {
    Granted,       // the typed password matched
    Refused,       // cancelled or wrong: nothing is shown
    NotConfigured, // no administrator password is known: the person was told so
};

// Asks "DIGITE SUA SENHA:" with every character shown as "*" and checks the
// answer against the administrator password setting.
AdminAccess askAdministratorPassword(UserDialogs& dialogs, const Secrets& secrets);

} // namespace tarnvik::maintenance
