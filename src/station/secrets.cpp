/*
 * Loads, checks and writes two passwords, one for the database and one for the administrator.
 * loadSecrets takes each from the environment first and fills the gaps from a key=value file,
 * which it refuses when group or others have any permission on it. The administrator password is
 * plain when it comes from the environment and a libsodium hash when it comes from the file;
 * verifyAdminPassword accepts either form. writeSecretsFile produces the file that loadSecrets
 * reads, with the administrator password hashed and the database password as typed.
 */
#include "station/secrets.h"
#include "data/unique_fd.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik {

namespace {

const char* const kDbPasswordEnv = "TARNVIK_DB_PASSWORD";
const char* const kAdminPasswordEnv = "TARNVIK_ADMIN_PASSWORD";
const QByteArray kDbPasswordKey = "db_password";
const QByteArray kAdminHashKey = "admin_password_hash";

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure and repeated calls do no harm.
void initSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Clears a copy of a secret before its memory goes back to the heap.
struct WipedBytes {
    QByteArray bytes;
    explicit WipedBytes(QByteArray b) : bytes(std::move(b)) {}
    ~WipedBytes() {
        // data() detaches a shared QByteArray, so the wipe reaches the original buffer only if no
        // other QByteArray shares it; hand the bytes in by move.
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
};

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The callers test the result with isEmpty(), so a variable set to nothing counts the same as one
// that is not set.
QString envValue(const char* name) {
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString();
}

bool readAllFd(int fd, QByteArray& out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, n);
    }
}

// Creates the missing folders of `dir`, each 0700; existing ones are left
// as they are (the file may be placed in a shared folder on purpose).
void makeDirs(const QString& dir) {
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        // Parents come first: for /a/b/c this tries /a, /a/b and then /a/b/c, and EEXIST is the
        // normal answer for those already there.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error(QStringLiteral("Não foi possível criar a pasta %1: %2")
                                         .arg(path, errnoText(errno))
                                         .toStdString());
    }
}

} // namespace

bool Secrets::verifyAdminPassword(const QString& typed) const {
    initSodium();
    const WipedBytes given(typed.toUtf8());
    // A plain password decides alone: when it does not match, the hash is not tried.
    if (!adminPasswordPlain.isEmpty()) {
        const WipedBytes known(adminPasswordPlain.toUtf8());
        // sodium_memcmp compares two buffers of one length, in constant time, so differing lengths
        // must be settled first.
        if (known.bytes.size() != given.bytes.size())
            return false;
        return sodium_memcmp(known.bytes.constData(), given.bytes.constData(),
                             static_cast<size_t>(known.bytes.size())) == 0;
    }
    if (!adminPasswordHash.isEmpty()) {
        const QByteArray hash = adminPasswordHash.toLatin1(); // NUL-terminated
        return crypto_pwhash_str_verify(hash.constData(), given.bytes.constData(),
                                        static_cast<unsigned long long>(given.bytes.size())) == 0;
    }
    // With neither form configured no password is accepted, not even an empty one.
    return false;
}

QString defaultSecretsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one: "/srv/conf" gives
    // /srv/conf/tarnvik/secrets, while "conf" falls back to .config in the home folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tarnvik/secrets");
}

// File problems are returned in result.error rather than thrown, and whatever the environment gave
// is still in result.secrets.
SecretsLoad loadSecrets(const QString& filePath) {
    SecretsLoad result;
    const QString envDb = envValue(kDbPasswordEnv);
    const QString envAdmin = envValue(kAdminPasswordEnv);
    result.secrets.dbPassword = envDb;
    result.secrets.adminPasswordPlain = envAdmin;
    if (!envDb.isEmpty() && !envAdmin.isEmpty())
        return result; // the file has nothing left to give

    const QByteArray native = QFile::encodeName(filePath);
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // A file that does not exist is no error; the secrets it would have given just stay empty.
        if (errno != ENOENT)
            result.error = QStringLiteral("Não foi possível ler o arquivo de senhas %1: %2")
                               .arg(filePath, errnoText(errno));
        return result;
    }
    struct stat st {};
    // Asking the open descriptor, not the path, makes the checks below apply to the very file that
    // is read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        result.error = QStringLiteral("Não foi possível ler o arquivo de senhas %1: %2")
                           .arg(filePath, errnoText(errno));
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error =
            QStringLiteral("O arquivo de senhas %1 não é um arquivo comum.").arg(filePath);
        return result;
    }
    // Any group or other bit refuses the file: 0640 & 077 leaves 040 and is reported as 0640,
    // while 0600 leaves 0 and passes.
    if ((st.st_mode & 077) != 0) {
        result.error = QStringLiteral("O arquivo de senhas %1 pode ser lido por outros usuários "
                                      "(permissões %2) e foi recusado. Corrija com: chmod 600 %1")
                           .arg(filePath)
                           .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
        return result;
    }
    QByteArray raw;
    if (!readAllFd(fd.get(), raw)) {
        result.error = QStringLiteral("Não foi possível ler o arquivo de senhas %1: %2")
                           .arg(filePath, errnoText(errno));
        return result;
    }
    const WipedBytes content(std::move(raw));

    QString fileDb;
    QString fileHash;
    for (const QByteArray& rawLine : content.bytes.split('\n')) {
        QByteArray line = rawLine;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            continue;
        // Only the first '=' separates, so "db_password=a=b" gives the value "a=b". When a key is
        // repeated, the last line wins.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        // The value is taken as written: spaces may be part of a password.
        const QByteArray value = line.mid(eq + 1);
        if (key == kDbPasswordKey)
            fileDb = QString::fromUtf8(value);
        else if (key == kAdminHashKey)
            fileHash = QString::fromUtf8(value).trimmed();
    }
    if (envDb.isEmpty())
        result.secrets.dbPassword = fileDb;
    if (envAdmin.isEmpty())
        result.secrets.adminPasswordHash = fileHash;
    return result;
}

// The returned text carries the salt and cost parameters with the hash, so verification needs
// nothing else. The salt is random: hashing one password twice gives different texts.
QString hashAdminPassword(const QString& password) {
    initSodium();
    const WipedBytes pw(password.toUtf8());
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            out, pw.bytes.constData(), static_cast<unsigned long long>(pw.bytes.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
            crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error(
            "Não foi possível calcular o hash da senha (memória insuficiente)");
    return QString::fromLatin1(out);
}

void writeSecretsFile(const QString& filePath, const QString& dbPassword,
                      const QString& adminPassword) {
    // The file holds one entry per line, so a line break inside a password would cut it short when
    // read back.
    for (const QString* value : {&dbPassword, &adminPassword})
        if (value->contains(QLatin1Char('\n')) || value->contains(QLatin1Char('\r')))
            throw std::runtime_error("Uma senha não pode conter quebra de linha");

    QByteArray content;
    // An empty password writes no line, and since the whole file is replaced, an earlier entry for
    // that key is gone afterwards.
    if (!dbPassword.isEmpty())
        content += kDbPasswordKey + '=' + dbPassword.toUtf8() + '\n';
    if (!adminPassword.isEmpty())
        content += kAdminHashKey + '=' + hashAdminPassword(adminPassword).toLatin1() + '\n';
    const WipedBytes wiped(std::move(content));

    const QFileInfo info(filePath);
    const QString dir = info.absolutePath();
    makeDirs(dir);

    // Written beside the target and renamed over it, so a crash never leaves
    // a half-written file; mkstemp creates it 0600 already.
    QByteArray tmpName = QFile::encodeName(info.absoluteFilePath()) + ".XXXXXX";
    // mkstemp fills in the XXXXXX inside tmpName itself, which gives the rename and unlink below
    // the real name.
    UniqueFd fd(::mkstemp(tmpName.data()));
    if (fd.get() < 0)
        throw std::runtime_error(
            QStringLiteral("Não foi possível criar o arquivo de senhas em %1: %2")
                .arg(dir, errnoText(errno))
                .toStdString());
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content. The chain stops at the first failure, so errno belongs to that step.
    bool ok = ::fchmod(fd.get(), 0600) == 0 &&
              writeAll(fd.get(), wiped.bytes.constData(), wiped.bytes.size()) &&
              ::fsync(fd.get()) == 0;
    int err = errno;
    // A close error counts only when all went well before; otherwise err keeps the first cause.
    if (fd.close() != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmpName.constData(), QFile::encodeName(info.absoluteFilePath())) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmpName.constData());
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar o arquivo de senhas %1: %2")
                .arg(filePath, errnoText(err))
                .toStdString());
    }
    // Syncing the folder makes the rename itself survive a power cut. It is best effort: the new
    // file is already in place, so a failure here is not reported.
    UniqueFd dirFd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());
}

} // namespace tarnvik
