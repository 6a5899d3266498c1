#include "host/connectivity.h"
#include "data/error_text.h"

#include "data/cp1252.h"
#include "data/regional_format.h"
#include "web/web_channel.h"

#include "data/safe_file.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <optional>
#include <unistd.h>

namespace tarnvik::host {

namespace {

constexpr int kProbeConnectTimeoutMs = 2000;
// The probe blocks the engine (every other command waits for it): a server
// that accepts the connection and then stays silent must not hold it for
// longer than this.
constexpr int kProbeTotalTimeoutMs = 10000;

const QString kLogFileName = QStringLiteral("log_internet.txt");
const QString kOlderLogFileName = QStringLiteral("log_internet.old.txt");
constexpr qint64 kMaxLogBytes = qint64(4) * 1024 * 1024;
constexpr mode_t kLogFileMode = 0664;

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
                           QString* logFailure, Failure* failure) {
    try {
        const long status = probeStatus(baseUrl);
        if (status != 200 && failure)
            *failure = {statusFailureKind(status), status, QStringLiteral("HTTP %1").arg(status)};
        return status == 200;
    } catch (const HttpError& e) {
        if (failure)
            *failure = e.failure();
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

void GravarLogInternet(const QString& logDir, const QString& hostName, const QString& message,
                       const QDateTime& now) {
    const QString path = QDir(logDir).filePath(kLogFileName);
    try {
        // Opened without following a link, and only a regular file: the
        // folder may be shared with other accounts. Whichever member's agent
        // creates it, the others append to it.
        std::optional<AppendFile> file(std::in_place, path, kLogFileMode);

        // Bounded: past the limit the log becomes the single older copy and
        // a new one starts, so an outage of weeks cannot fill the disk.
        if (file->size() >= kMaxLogBytes) {
            file.reset();
            const QByteArray older = QFile::encodeName(QDir(logDir).filePath(kOlderLogFileName));
            ::unlink(older.constData()); // the name itself, never what a link points at
            if (::rename(QFile::encodeName(path).constData(), older.constData()) != 0)
                throw FileWriteError(path, qt_error_string(errno));
            file.emplace(path, kLogFileMode);
        }

        // Appended in place: one line written per failure, nothing read back.
        // Lines are the code page's bytes, ending CR LF.
        QByteArray text;
        if (file->created())
            text = cp1252::encode(QStringLiteral("TERMINAL: ") + hostName) +
                   "\r\nREGISTRO DE FALHAS CONEXAO INTERNET:\r\n\r\nDATA/HORA:\r\n";
        else if (const char last = file->lastByte(); last != '\n' && last != '\r')
            text = "\r\n"; // a last line an editor left without its line break
        text += cp1252::encode(logTimestamp(now) + QStringLiteral(" - ") + message) + "\r\n";
        file->append(text);
    } catch (const FileWriteError& e) {
        throw LogFileError(e.what());
    }
}

} // namespace tarnvik::host
