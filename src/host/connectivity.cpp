#include "host/connectivity.h"
#include "data/error_text.h"

#include "data/cp1252.h"
#include "data/regional_format.h"
#include "data/web_channel.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tarnvik::host {

namespace {

constexpr int kProbeConnectTimeoutMs = 2000;
// The probe blocks the user interface: a server that accepts the connection
// and then stays silent must not hold it for longer than this.
constexpr int kProbeTotalTimeoutMs = 10000;

const QString kLogFileName = QStringLiteral("log_internet.txt");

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

// The lines of an existing log, whatever line breaks an editor left in it;
// a final line break does not start another line.
QByteArrayList splitLines(const QByteArray& bytes) {
    QByteArrayList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(bytes.mid(start, i - start));
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.append(bytes.mid(start));
    return lines;
}

} // namespace

bool IsConnectedToInternet(const QString& hostName, const QString& baseUrl, const QString& logDir) {
    try {
        return probeHead(baseUrl, kProbeConnectTimeoutMs, kProbeTotalTimeoutMs) == 200;
    } catch (const HttpError& e) {
        GravarLogInternet(logDir, hostName,
                          QStringLiteral("ERRO: ") + errorText(e) +
                              QStringLiteral(" - NÃO FOI POSSIVEL ACESSAR ") + baseUrl);
        return false;
    }
}

void GravarLogInternet(const QString& logDir, const QString& hostName, const QString& message,
                       const QDateTime& now) {
    const QString path = QDir(logDir).filePath(kLogFileName);

    // Lines are kept as the code page's bytes: nothing already logged is
    // decoded and encoded again.
    QByteArrayList lines;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            throw LogFileError(QStringLiteral("Não foi possível ler %1: %2")
                                   .arg(path, existing.errorString())
                                   .toStdString());
        lines = splitLines(existing.readAll());
        existing.close();
    } else {
        lines << cp1252::encode(QStringLiteral("TERMINAL: ") + hostName)
              << QByteArray("REGISTRO DE FALHAS CONEXAO INTERNET:") << QByteArray()
              << QByteArray("DATA/HORA:");
    }
    lines << cp1252::encode(logTimestamp(now) + QStringLiteral(" - ") + message);

    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";

    // The whole log is rewritten; a temporary file renamed over it means a
    // crash or a full disk halfway never leaves it cut short.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw LogFileError(QStringLiteral("Não foi possível gravar %1: %2")
                               .arg(path, out.errorString())
                               .toStdString());
}

} // namespace tarnvik::host
