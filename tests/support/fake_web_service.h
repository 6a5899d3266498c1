#pragma once
// The franchise web service as the tests need it: a cpp-httplib server on
// 127.0.0.1 and an ephemeral port, in a thread of the test process. Each
// route is scripted (status, body, content type, delay, drop the connection)
// and every request is recorded byte for byte.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnvik::test {

struct RecordedRequest {
    QString method;
    QString path;
    QList<QPair<QString, QString>> headers; // as received, in order
    QByteArray body;
    int connectionId = 0; // requests that came over one TCP connection share it
    QString header(const QString& name) const; // case-insensitive, first match
};

// A service that takes the request and then goes silent: it answers nothing
// at all, or only the status line and headers, and holds the connection
// until the client hangs up (or the service stops).
enum class Stall { None, Silent, AfterHeaders };

struct ScriptedAnswer {
    int status = 200;
    QByteArray body;
    QString contentType = "application/json";
    int delayMs = 0;             // wait before answering
    bool dropConnection = false; // close the socket without an answer
    bool truncate = false;       // status line, headers and half the body, then close
    bool chunked = false;        // body in chunked transfer coding, no Content-Length
    Stall stall = Stall::None;
};

// A request a stalled answer held: on which route, and how long until the
// client hung up (-1 while it still holds the connection).
struct HeldRequest {
    QString path;
    qint64 heldMs = -1;
};

// The usual scripted answer: a status and a JSON body.
inline ScriptedAnswer answer(int status, const QByteArray& body) {
    ScriptedAnswer a;
    a.status = status;
    a.body = body;
    return a;
}

class FakeWebService {
  public:
    FakeWebService();  // starts listening; port() is valid afterwards
    ~FakeWebService(); // stops and joins

    int port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>/"

    // Answer for POST/HEAD/GET on `path` (e.g. "/delphi/vendaspdv/"). A route
    // with no script answers 404 with an empty body.
    void setAnswer(const QString& path, const ScriptedAnswer& answer);
    // Computes the answer from the request (e.g. acknowledge what was sent).
    void setHandler(const QString& path, std::function<ScriptedAnswer(const RecordedRequest&)> fn);
    // Answers for successive calls; the last one repeats.
    void setSequence(const QString& path, const std::vector<ScriptedAnswer>& answers);

    // Every answer carries a Date header, as real servers' do: the time of
    // this PC shifted by `seconds` (a service whose clock is ahead: positive).
    void setClockSkewSeconds(qint64 seconds);

    // Every request a stalled answer held, in the order they came.
    std::vector<HeldRequest> held() const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tarnvik::test
