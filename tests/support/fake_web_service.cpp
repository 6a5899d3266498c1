#include "support/fake_web_service.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QHash>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tarnvik::test {

QString RecordedRequest::header(const QString& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

using namespace std::chrono_literals;

// Limit for one wait on the socket, not for a whole request: a client that sends a byte every 4
// seconds never reaches it.
constexpr int kSocketTimeoutMs = 5000;
constexpr int kKeepAliveIdleMs = 5000;
constexpr int kKeepAliveMaxRequests = 100;

// The connection this pool thread is serving, so a route can record the
// request's raw bytes and close the socket under the client's feet.
struct Connection {
    int fd = -1;
    int id = 0;
    QByteArray raw; // bytes of the request being processed
};
thread_local Connection* tConnection = nullptr;

// Waits for `events` on `fd` in short slices, so a stopping server never
// waits for a silent client.
bool waitFor(int fd, short events, int timeoutMs, const std::atomic<bool>& stopping) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping) {
        pollfd p{fd, events, 0};
        // The 20 ms slice bounds how long a raised stop flag goes unnoticed. The deadline is
        // checked after the poll, so a 5000 ms wait can overrun by about one slice.
        const int rc = ::poll(&p, 1, 20);
        // POLLHUP and POLLERR also make rc positive; the recv or send that follows then reports
        // the closed or broken connection.
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return false;
}

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// A socket stream of our own: cpp-httplib parses from it, and every byte it
// hands over is kept, so the test sees the request exactly as sent.
class RecordingStream : public httplib::Stream {
  public:
    RecordingStream(Connection& c, const std::atomic<bool>& stopping)
        : m_conn(c), m_stopping(stopping) {}

    bool hasBuffered() const { return m_pos < m_len; }

    bool is_readable() const override {
        return hasBuffered() || waitFor(m_conn.fd, POLLIN, kSocketTimeoutMs, m_stopping);
    }
    bool is_writable() const override {
        return waitFor(m_conn.fd, POLLOUT, kSocketTimeoutMs, m_stopping);
    }

    ssize_t read(char* ptr, size_t size) override {
        if (!hasBuffered()) {
            if (!waitFor(m_conn.fd, POLLIN, kSocketTimeoutMs, m_stopping))
                return -1;
            const ssize_t n = ::recv(m_conn.fd, m_buffer, sizeof m_buffer, 0);
            if (n <= 0)
                return n;
            m_pos = 0;
            m_len = size_t(n);
        }
        // Hands out no more than is buffered, so the result can be shorter than `size`. With 300
        // bytes buffered and 1 asked for, 299 stay. Only bytes handed out enter conn.raw, which
        // keeps read-ahead bytes of a following request out of this one's record.
        const size_t n = std::min(size, m_len - m_pos);
        std::memcpy(ptr, m_buffer + m_pos, n);
        m_pos += n;
        m_conn.raw.append(ptr, qsizetype(n));
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable())
            return -1;
        // MSG_NOSIGNAL turns a write to a closed socket into an error return; the default SIGPIPE
        // would end the whole test process.
        return ::send(m_conn.fd, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getpeername(m_conn.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            addressOf(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(m_conn.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            addressOf(addr, ip, port);
    }
    ::socket_t socket() const override { return m_conn.fd; }

  private:
    Connection& m_conn;
    const std::atomic<bool>& m_stopping;
    char m_buffer[16384];
    size_t m_pos = 0;
    size_t m_len = 0;
};

// cpp-httplib's server with our own connection loop: the library still parses
// requests and writes answers, but we own the socket.
class RecordingServer : public httplib::Server {
  public:
    explicit RecordingServer(const std::atomic<bool>& stopping) : m_stopping(stopping) {}

  private:
    bool process_and_close_socket(::socket_t sock) override {
        // Answers go out at once, as a production web server sends them:
        // without this, the body written after the headers waits for the
        // client's delayed ACK (about 40 ms per request on loopback).
        const int noDelay = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        Connection conn;
        conn.fd = sock;
        // Ids start at 1, so the default 0 in RecordedRequest means that no connection was known.
        conn.id = ++m_nextConnectionId;
        tConnection = &conn;
        RecordingStream stream(conn, m_stopping);
        bool ok = false;
        for (int count = 0; count < kKeepAliveMaxRequests && !m_stopping; ++count) {
            // A following request may already sit in the stream's buffer, where poll cannot see
            // it, so the buffer is asked first. Otherwise 5 seconds without new input end the
            // connection.
            if (!stream.hasBuffered() && !waitFor(sock, POLLIN, kKeepAliveIdleMs, m_stopping))
                break;
            conn.raw.clear();
            bool closed = false;
            // The second argument is true on the 100th request (count 99), which makes cpp-httplib
            // answer with "Connection: close".
            ok = process_request(stream, count + 1 == kKeepAliveMaxRequests, closed, nullptr);
            if (!ok || closed)
                break;
        }
        // The pool thread outlives conn, so the pointer must not stay set once this function
        // returns.
        tConnection = nullptr;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    const std::atomic<bool>& m_stopping;
    std::atomic<int> m_nextConnectionId{0};
};

QList<QPair<QString, QString>> headersOf(const QByteArray& raw) {
    QList<QPair<QString, QString>> headers;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(end < 0 ? raw.size() : end).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the request line
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        headers.append({QString::fromLatin1(line.left(colon)),
                        QString::fromLatin1(line.mid(colon + 1).trimmed())});
    }
    return headers;
}

// Until the client closes its end of `fd` (or the service stops): what a
// stalled service holds. Bytes the client sends meanwhile are left unread.
void waitForHangUp(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd p{fd, short(POLLIN | POLLRDHUP), 0};
        const int rc = ::poll(&p, 1, 20);
        if (rc < 0 && errno != EINTR)
            return;
        if (rc <= 0)
            continue;
        if (p.revents & (POLLHUP | POLLERR | POLLRDHUP))
            return;
        char c;
        const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace

struct FakeWebService::Impl {
    using Script = std::function<ScriptedAnswer(const RecordedRequest&)>;

    // Declared before the server, which holds a reference to it and so must be built later and
    // destroyed earlier.
    std::atomic<bool> stopping{false};
    std::atomic<qint64> clockSkew{0};
    RecordingServer server{stopping};
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    std::condition_variable wake; // interrupts delayed answers on stop
    QHash<QString, Script> scripts;
    std::vector<RecordedRequest> requests;
    std::vector<HeldRequest> held;

    // Holds the request of a stalled answer until the client hangs up, the
    // status line and headers sent first when the answer says so.
    void stall(const RecordedRequest& rec, const ScriptedAnswer& answer, Connection& conn) {
        std::size_t slot = 0;
        {
            std::lock_guard lock(mutex);
            slot = held.size();
            held.push_back({rec.path, -1});
        }
        const auto since = std::chrono::steady_clock::now();
        if (answer.stall == Stall::AfterHeaders) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " OK\r\n";
            if (!answer.contentType.isEmpty())
                head += "Content-Type: " + answer.contentType.toLatin1() + "\r\n";
            head +=
                "Content-Length: " + QByteArray::number(qMax(answer.body.size(), 1)) + "\r\n\r\n";
            ::send(conn.fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        }
        waitForHangUp(conn.fd, stopping);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - since)
                            .count();
        {
            std::lock_guard lock(mutex);
            held[slot].heldMs = qint64(ms);
        }
        // The answer cpp-httplib then tries to write fails, and the
        // connection loop closes the socket.
        ::shutdown(conn.fd, SHUT_RDWR);
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = QString::fromStdString(req.method);
        rec.path = QString::fromStdString(req.path);
        rec.body = QByteArray::fromStdString(req.body);
        if (tConnection) {
            rec.headers = headersOf(tConnection->raw);
            rec.connectionId = tConnection->id;
        }

        Script script;
        {
            std::lock_guard lock(mutex);
            requests.push_back(rec);
            script = scripts.value(rec.path);
        }
        ScriptedAnswer answer;
        if (script) {
            answer = script(rec);
        } else {
            answer.status = 404;
            answer.contentType.clear();
        }

        if (answer.delayMs > 0) {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(answer.delayMs),
                          [this] { return stopping.load(); });
        }

        if (answer.stall != Stall::None && tConnection) {
            stall(rec, answer, *tConnection);
            return;
        }
        if (answer.dropConnection && tConnection) {
            // The answer cpp-httplib then tries to write fails, and the
            // connection loop closes the socket.
            ::shutdown(tConnection->fd, SHUT_RDWR);
            return;
        }
        if (answer.truncate && tConnection) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Truncated\r\n";
            if (!answer.contentType.isEmpty())
                head += "Content-Type: " + answer.contentType.toLatin1() + "\r\n";
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
            head += answer.body.left(answer.body.size() / 2);
            ::send(tConnection->fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
            ::shutdown(tConnection->fd, SHUT_RDWR);
            return;
        }

        res.status = answer.status;
        res.set_header("Date", QDateTime::currentDateTimeUtc()
                                   .addSecs(clockSkew.load())
                                   .toString(QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                   .toStdString());
        if (answer.chunked) {
            auto body = std::make_shared<std::string>(answer.body.toStdString());
            res.set_chunked_content_provider(
                answer.contentType.toStdString(), [body](size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size())
                        sink.write(body->data() + offset,
                                   std::min<size_t>(4096, body->size() - offset));
                    else
                        sink.done();
                    return true;
                });
            return;
        }
        res.body = answer.body.toStdString();
        if (!answer.contentType.isEmpty())
            res.set_header("Content-Type", answer.contentType.toStdString());
    }
};

FakeWebService::FakeWebService() : d(std::make_unique<Impl>()) {
    // The handlers keep this raw pointer; it stays valid because the destructor joins the server
    // thread before d is released.
    Impl* impl = d.get();
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->serve(req, res);
    };
    d->server.Get(".*", handler); // HEAD is routed here too
    d->server.Post(".*", handler);
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("fake web service: cannot bind 127.0.0.1");
    d->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!d->server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            d->server.stop();
            d->thread.join();
            throw std::runtime_error("fake web service: did not start listening");
        }
        std::this_thread::sleep_for(1ms);
    }
}

FakeWebService::~FakeWebService() {
    {
        // Raised under the mutex: otherwise a delayed answer could test the flag, miss the
        // notification and sleep out its whole delay.
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

int FakeWebService::port() const {
    return d->port;
}

QString FakeWebService::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(d->port);
}

void FakeWebService::setAnswer(const QString& path, const ScriptedAnswer& answer) {
    setHandler(path, [answer](const RecordedRequest&) { return answer; });
}

void FakeWebService::setHandler(const QString& path,
                                std::function<ScriptedAnswer(const RecordedRequest&)> fn) {
    std::lock_guard lock(d->mutex);
    d->scripts.insert(path, std::move(fn));
}

void FakeWebService::setSequence(const QString& path, const std::vector<ScriptedAnswer>& answers) {
    if (answers.empty())
        throw std::invalid_argument("fake web service: empty sequence");
    // serve() copies the script for each request, so a counter held by value would start at 0 in
    // every copy. The shared one counts across copies, and it is atomic because requests can
    // overlap.
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    setHandler(path, [answers, next](const RecordedRequest&) {
        const std::size_t i = (*next)++;
        // With three answers, the first four calls use indexes 0, 1, 2 and 2. The empty check
        // above keeps size() - 1 from wrapping.
        return answers[std::min(i, answers.size() - 1)];
    });
}

std::vector<HeldRequest> FakeWebService::held() const {
    std::lock_guard lock(d->mutex);
    return d->held;
}

std::vector<RecordedRequest> FakeWebService::requests() const {
    std::lock_guard lock(d->mutex);
    return d->requests;
}

std::vector<RecordedRequest> FakeWebService::requestsTo(const QString& path) const {
    std::lock_guard lock(d->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : d->requests)
        if (r.path == path)
            out.push_back(r);
    return out;
}

void FakeWebService::setClockSkewSeconds(qint64 seconds) {
    d->clockSkew = seconds;
}

void FakeWebService::clearRequests() {
    // Scripts, sequence positions and connection ids stay as they are.
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

} // namespace tarnvik::test
