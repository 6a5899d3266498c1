#include "db/engine_lock_folder.h"
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik {

namespace {

QMutex g_mutex;
QString g_failure; // guarded by g_mutex

QString modeText(mode_t mode) {
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// The account's own folder for it: the session's runtime folder when there
// is one, else its state folder.
QString ownBaseFolder() {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (QDir::isAbsolutePath(value))
            return value;
    }
    const QString home = qEnvironmentVariable("HOME");
    return QDir::isAbsolutePath(home) ? home + QStringLiteral("/.local/state") : QString();
}

QString failureText(const QString& folder, const QString& why) {
    return QStringLiteral("A pasta de travas do Firebird %1 não pode ser usada: %2")
        .arg(folder, why);
}

// Makes what is missing of `folder` (0700), only below a folder that is
// already the account's alone: never by path in one another account could
// change. Returns the fault, empty when the folder is usable.
QString makeOwnFolder(const QString& folder, uid_t uid);

} // namespace

QString lockFolderFault(const QString& folder, uid_t uid) {
    if (!QDir::isAbsolutePath(folder))
        return QStringLiteral("não é um caminho absoluto");
    // Checked on the path as it resolves now: the engine is given that path,
    // and no other account can change a folder on it afterwards.
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), resolved))
        return qt_error_string(errno);
    const QString path = QFile::decodeName(resolved);
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = QStringLiteral("/");
    for (qsizetype i = -1; i < parts.size(); ++i) {
        if (i >= 0)
            at = (i == 0 ? QString() : at) + QLatin1Char('/') + parts[i];
        struct stat st {};
        if (::lstat(QFile::encodeName(at).constData(), &st) != 0)
            return QStringLiteral("%1: %2").arg(at, qt_error_string(errno));
        if (!S_ISDIR(st.st_mode))
            return QStringLiteral("%1 não é uma pasta").arg(at);
        const bool last = i == parts.size() - 1;
        if (last ? st.st_uid != uid : st.st_uid != 0 && st.st_uid != uid)
            return QStringLiteral("%1 é da conta %2").arg(at).arg(st.st_uid);
        if (!(st.st_mode & (S_IWGRP | S_IWOTH)))
            continue;
        // In a sticky folder (/tmp) another account may create names but
        // not rename or remove this account's (or root's), which the next
        // step requires; lock files in it could still be planted.
        if (last || !(st.st_mode & S_ISVTX))
            return QStringLiteral("outras contas podem gravar em %1 (modo %2)")
                .arg(at, modeText(st.st_mode));
    }
    return {};
}

namespace {

QString makeOwnFolder(const QString& folder, uid_t uid) {
    if (!QDir::isAbsolutePath(folder))
        return QStringLiteral("não é um caminho absoluto");
    QStringList missing;
    QString existing = QDir::cleanPath(folder);
    struct stat st {};
    while (existing != QLatin1String("/") &&
           ::lstat(QFile::encodeName(existing).constData(), &st) != 0 && errno == ENOENT) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        missing.prepend(existing.mid(slash + 1));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    if (missing.isEmpty())
        return lockFolderFault(folder, uid);
    if (const QString fault = lockFolderFault(existing, uid); !fault.isEmpty())
        return fault;
    QString at = existing == QLatin1String("/") ? QString() : existing;
    for (const QString& name : missing) {
        at += QLatin1Char('/') + name;
        if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("%1: %2").arg(at, qt_error_string(errno));
    }
    return lockFolderFault(folder, uid);
}

} // namespace

QString chooseEmbeddedLockFolder() {
    QString folder = qEnvironmentVariable("FIREBIRD_LOCK");
    QString why;
    if (folder.isEmpty()) {
        const QString base = ownBaseFolder();
        folder = base.isEmpty() ? QStringLiteral("~/.local/state/tarnvik/firebird")
                                : base + QStringLiteral("/tarnvik/firebird");
        if (base.isEmpty())
            why = QStringLiteral("a conta não tem pasta própria (HOME)");
    }
    // An existing folder is checked as it is, never changed.
    if (why.isEmpty())
        why = makeOwnFolder(folder, ::geteuid());
    if (why.isEmpty()) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(folder).constData(), resolved))
            folder = QFile::decodeName(resolved);
    }
    // Set even when refused: the engine, should anything attach embedded,
    // finds the same folder and no default of its own.
    qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    const QMutexLocker lock(&g_mutex);
    g_failure = why.isEmpty() ? QString() : failureText(folder, why);
    return folder;
}

QString embeddedLockFolderFailure() {
    const QMutexLocker lock(&g_mutex);
    return g_failure;
}

} // namespace tarnvik
