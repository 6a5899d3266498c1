#include "host/connectivity.h"
#include "data/error_text.h"

#include "data/cp1252.h"
#include "data/regional_format.h"
#include "data/web_channel.h"

#include <QDir>
#include <QFile>

namespace tarnvik::host {

namespace {

constexpr int kProbeConnectTimeoutMs = 2000;
// The probe blocks the user interface: a server that accepts the connection
// and then stays silent must not hold it for longer than this.
constexpr int kProbeTotalTimeoutMs = 10000;

const QString kLogFileName = QStringLiteral("log_internet.txt");
const QString kOlderLogFileName = QStringLiteral("log_internet.old.txt");
constexpr qint64 kMaxLogBytes = qint64(4) * 1024 * 1024;

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// "dd/mm/yyyy hh:nn:ss" with the host's date and time separators.
QString logTimestamp(const QDateTime& now) {
    const RegionalFormat& f = RegionalFormat::current();
    const QDate d = now.date();
    const QTime t = now.time();
    return twoDigits(d.day()) + f.dateSeparator + twoDigits(d.month()) + f.dateSeparator +
           QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QLatin1Char(' ') +
           twoDigits(t.hour()) + f.timeSeparator + twoDigits(t.minute()) + f.timeSeparator +
           twoDigits(t.second());
}

} // namespace

long probeStatus(const QString& baseUrl) {
    return probeHead(baseUrl, kProbeConnectTimeoutMs, kProbeTotalTimeoutMs);
}

bool IsConnectedToInternet(const QString& hostName, const QString& baseUrl, const QString& logDir,
                           QString* logFailure, QString* failure) {
    try {
        const long status = probeStatus(baseUrl);
        if (status != 200 && failure)
            *failure = QStringLiteral("HTTP %1").arg(status);
        return status == 200;
    } catch (const HttpError& e) {
        if (failure)
            *failure = errorText(e);
        try {
            GravarLogInternet(logDir, hostName,
                              QStringLiteral("ERRO: ") + errorText(e) +
                                  QStringLiteral(" - NÃO FOI POSSIVEL ACESSAR ") + baseUrl);
        } catch (const LogFileError& logError) {
            if (!logFailure)
                throw;
            *logFailure = errorText(logError);
        }
        return false;
    }
}

Unreachable classifyProbeFailure(const QString& failure, bool hasDefaultRoute) {
    const auto says = [&failure](const char* text) {
        return failure.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    if (says("resolve"))
        return Unreachable::Internet;
    // A status, a refused connection or a handshake came from the host; a
    // malformed address is the settings' fault. None of them is the line.
    const bool notTheLine = failure.startsWith(QLatin1String("HTTP ")) || says("refused") ||
                            says("SSL") || says("TLS") || says("certificate") || says("URL");
    if (!hasDefaultRoute && !notTheLine)
        return Unreachable::Internet;
    return Unreachable::Service;
}

void GravarLogInternet(const QString& logDir, const QString& hostName, const QString& message,
                       const QDateTime& now) {
    const QString path = QDir(logDir).filePath(kLogFileName);
    const auto fail = [&path](const QFile& f) {
        return LogFileError(QStringLiteral("Não foi possível gravar %1: %2")
                                .arg(path, f.errorString())
                                .toStdString());
    };

    // Bounded: past the limit the log becomes the single older copy and a
    // new one starts, so an outage of weeks cannot fill the disk.
    QFile file(path);
    if (file.exists() && file.size() >= kMaxLogBytes) {
        const QString older = QDir(logDir).filePath(kOlderLogFileName);
        QFile::remove(older);
        if (!QFile::rename(path, older))
            throw fail(file);
    }

    // Appended in place: one line written per failure, nothing read back.
    // Lines are the code page's bytes, ending CR LF.
    QByteArray text;
    if (!file.exists())
        text = cp1252::encode(QStringLiteral("TERMINAL: ") + hostName) +
               "\r\nREGISTRO DE FALHAS CONEXAO INTERNET:\r\n\r\nDATA/HORA:\r\n";
    else if (file.size() > 0 && file.open(QIODevice::ReadOnly)) {
        // A last line an editor left without its line break gets one first.
        file.seek(file.size() - 1);
        char last = '\n';
        file.getChar(&last);
        file.close();
        if (last != '\n' && last != '\r')
            text = "\r\n";
    }
    text += cp1252::encode(logTimestamp(now) + QStringLiteral(" - ") + message) + "\r\n";

    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text) != text.size() ||
        !file.flush())
        throw fail(file);
}

} // namespace tarnvik::host
