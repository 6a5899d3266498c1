#pragma once
// The two secrets that never go into configPDV.txt: the database password
// (for SYSDBA) and the administrator password of the maintenance console.
//
// Sources, first match wins:
//  1. environment TARNVIK_DB_PASSWORD / TARNVIK_ADMIN_PASSWORD (services, tests);
//  2. $XDG_CONFIG_HOME/tarnvik/secrets (default ~/.config/tarnvik/secrets),
//     refused when group or others may read it. It holds the database password
//     and only an Argon2id hash of the administrator password.
#include <QString>
#include <optional>

namespace tarnvik {

struct Secrets {
    QString dbPassword;
    // Exactly one of these is set when an administrator password is known.
    QString adminPasswordPlain; // from the environment only
    QString adminPasswordHash;  // crypto_pwhash_str output, from the file

    bool verifyAdminPassword(const QString& typed) const;
};

struct SecretsLoad {
    Secrets secrets;
    QString error; // non-empty: a clear message for the user (e.g. unsafe permissions)
};

QString defaultSecretsFilePath();
SecretsLoad loadSecrets(const QString& filePath = defaultSecretsFilePath());

// Writes the file with mode 0600 (creating its folder with 0700). Throws
// std::runtime_error on failure.
void writeSecretsFile(const QString& filePath, const QString& dbPassword,
                      const QString& adminPassword);

QString hashAdminPassword(const QString& password); // Argon2id, libsodium

} // namespace tarnvik
