#include "maintenance/admin_access.h"

namespace tarnvik::maintenance {

AdminAccess askAdministratorPassword(UserDialogs& dialogs, const Secrets& secrets) {
    // Without a configured password every answer would be refused in
    // silence, which looks like a broken button: say why instead.
    if (secrets.adminPasswordPlain.isEmpty() && secrets.adminPasswordHash.isEmpty()) {
        dialogs.warning(QStringLiteral("Atenção"),
                        QStringLiteral("Nenhuma senha de administrador está configurada: defina "
                                       "TARNVIK_ADMIN_PASSWORD ou grave-a com tarnvik-secrets "
                                       "para usar a manutenção."));
        return AdminAccess::NotConfigured;
    }
    const std::optional<QString> typed =
        dialogs.password(QStringLiteral("ACESSO RESTRITO AO ADMINISTRADOR DO SISTEMA"),
                         QStringLiteral("DIGITE SUA SENHA:"), QLatin1Char('*'));
    if (!typed || !secrets.verifyAdminPassword(*typed))
        return AdminAccess::Refused;
    return AdminAccess::Granted;
}

} // namespace tarnvik::maintenance
