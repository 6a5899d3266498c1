#pragma once
// Reachability of the franchise web service and the failure log beside the
// executable.
#include "data/failure.h"
#include <QDateTime>
#include <QString>
#include <stdexcept>

namespace tarnvik::host {

class LogFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// HEAD to `baseUrl` exactly as configured, on a fresh client, with the
// probe's time-outs: the final status. Throws HttpError when the request
// itself fails. Writes nothing.
long probeStatus(const QString& baseUrl);

// probeStatus, logged: true only on a final status of 200. A failed request appends
// "ERRO: <client message> - NÃO FOI POSSIVEL ACESSAR <baseUrl>" to the log in
// `logDir` and gives false; another status is a silent false.
// A log that cannot be written is told through `logFailure` when given
// (the result stays false), else thrown as LogFileError. `failure`, when
// given, receives why it is false as the channel saw it: its kind, code and
// the client's message, or an HttpStatus failure "HTTP <status>" when the
// service answered otherwise.
bool IsConnectedToInternet(const QString& hostName, const QString& baseUrl, const QString& logDir,
                           QString* logFailure = nullptr, Failure* failure = nullptr);

// Appends "dd/mm/yyyy hh:nn:ss - <message>" to log_internet.txt in `logDir`
// (Windows-1252, CR LF), writing the four header lines first when the file
// does not exist. Appended in place; a log past 4 MB is renamed to
// log_internet.old.txt (replacing the older copy) and started again.
// Throws LogFileError.
void GravarLogInternet(const QString& logDir, const QString& hostName, const QString& message,
                       const QDateTime& now = QDateTime::currentDateTime());

} // namespace tarnvik::host
