#pragma once
// A request channel to the franchise web service: one reusable libcurl easy
// handle, so the connection is kept alive between calls. A call blocks its
// caller, which is the engine's thread (see ARCHITECTURE.md): the window
// never makes one. A channel belongs to one thread and serves one call at a
// time.
#include "data/failure.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <stdexcept>

namespace tarnvik {

// Transport failure, expired time-out, or a status of 500 or above. For 500+
// the message is the status line: "HTTP/1.1 500 Internal Server Error", and
// status() the code; a transport failure has status 0 and libcurl's code as
// its failure's code. Also a call cancelled because the program is being
// stopped (status 0). Its kind says what happened, set where the failure is
// seen, so that nobody has to read it back from the message's words.
class HttpError : public FailureError {
  public:
    HttpError(const std::string& message, FailureKind kind, long status = 0, long curlCode = 0)
        : FailureError(message, kind, status != 0 ? status : curlCode), m_status(status) {}
    long status() const { return m_status; }
    bool transportFailure() const { return m_status == 0; }

  private:
    long m_status = 0;
};

// The moment of an HTTP Date header, UTC: "Tue, 15 Dec 2026 21:03:05 GMT",
// the form HTTP servers send, or an RFC 2822 date with a numeric zone.
// Anything else gives an invalid moment.
QDateTime httpDate(const QByteArray& value);

struct HttpAnswer {
    long status = 0;
    QString statusLine;  // e.g. "HTTP/1.1 404 Not Found"
    QByteArray body;     // raw bytes as received
    QString contentType; // as the server sent it, may be empty
    // The answer's Date header (the server's clock, UTC), and this PC's
    // clock when the answer came; both invalid when the server sent none.
    QDateTime date;
    QDateTime receivedAt;
};

class WebChannel {
  public:
    // The connect time-out and the idle bound (no byte sent or received for
    // that long) a channel starts with. The downloads keep them; the upload
    // channel is given the settings' time-out before each call.
    static constexpr int kRequestTimeoutMs = 180000;
    // The whole call, however slowly the answer trickles in (0: no cap).
    static constexpr int kRequestTotalCapMs = 180000;

    WebChannel();
    ~WebChannel();
    WebChannel(const WebChannel&) = delete;
    WebChannel& operator=(const WebChannel&) = delete;

    // POST `body` with content type "application/json" and the Accept /
    // Accept-Charset headers of the web service. Throws HttpError.
    HttpAnswer post(const QString& url, const QByteArray& body);

    // The time-outs in force for the calls that follow: `connectMs` to set
    // up the connection, `readMs` the longest wait with no byte sent or
    // received once it is up.
    void setTimeoutsMs(int connectMs, int readMs);
    void setTotalCapMs(int totalMs);

    // Largest answer body accepted before the call fails (a broken or hostile
    // service must not eat the store PC's memory), by what the answer is: an
    // acknowledgement of what one request carried (the default), or the
    // franchise's whole client or product list.
    static constexpr qint64 kAcknowledgementMaxBytes = qint64(1) * 1024 * 1024;
    static constexpr qint64 kListMaxBytes = qint64(32) * 1024 * 1024;
    void setMaxAnswerBytes(qint64 bytes);

    // The Date header of the last answer that carried one, whatever its
    // status (an error status comes as HttpError, its clock still counts),
    // with this PC's clock when it came. Invalid until then.
    QDateTime lastServerDate() const;
    QDateTime lastServerDateReceivedAt() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// HEAD to `url` on a fresh handle of its own, following redirects to HTTPS
// only, with a connect time-out and a cap on the whole call: the final status. Throws
// HttpError with the client's message when the request itself fails.
long probeHead(const QString& url, int connectTimeoutMs, int totalTimeoutMs);

// GET `url` on a fresh handle of its own, asking for JSON, following no
// redirect (it comes back as the answer), with a connect time-out and a cap on the whole call, for
// lookups at public services that must not hold a dialog for minutes. Every
// status comes back as an answer, 500 and above included; HttpError only when
// the request itself fails, times out or the answer exceeds `maxAnswerBytes`.
HttpAnswer fetchGet(const QString& url, int connectTimeoutMs, int totalTimeoutMs,
                    qint64 maxAnswerBytes = qint64(1024) * 1024);

} // namespace tarnvik
