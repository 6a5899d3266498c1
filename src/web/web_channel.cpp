#include "web/web_channel.h"
#include "data/closing.h"

#include <QScopeGuard>
#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarnvik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "Tarnvik/1.0.0.1";
constexpr qint64 kDefaultMaxAnswerBytes = WebChannel::kAcknowledgementMaxBytes;

// libcurl wants one global initialisation before the first handle; it is
// never undone, so no handle can outlive it during static destruction.
void initCurlOnce() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw HttpError(std::string("HTTP client cannot start: ") + curl_easy_strerror(rc),
                        FailureKind::ClientFailure);
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

EasyHandle newHandle() {
    initCurlOnce();
    EasyHandle h(curl_easy_init());
    if (!h)
        throw HttpError("HTTP client cannot start: no handle", FailureKind::ClientFailure);
    return h;
}

// curl's text for the code, followed by the detail it left in the error
// buffer (which names the host, port and system error).
std::string curlMessage(CURLcode code, const char* errorBuffer) {
    std::string text = curl_easy_strerror(code);
    std::string detail = errorBuffer;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
        detail.pop_back();
    if (!detail.empty() && detail != text)
        text += ": " + detail;
    return text;
}

// What a failed transfer's code says happened. A connection that fails
// because the network itself has no route is this PC's way out, not the
// service; one the host refused came from the service's side; one nobody
// answered may be either: the system's error number tells them apart.
FailureKind kindOf(CURL* h, CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return FailureKind::NoInternet;
    case CURLE_COULDNT_CONNECT: {
        long osErrno = 0;
        if (curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno) != CURLE_OK)
            return FailureKind::Silent;
        if (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH)
            return FailureKind::NoInternet;
        if (osErrno == ECONNREFUSED)
            return FailureKind::ServiceDown;
        return FailureKind::Silent;
    }
    case CURLE_OPERATION_TIMEDOUT:
        return FailureKind::Silent;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        // The host took the connection, then dropped it.
        return FailureKind::ServiceDown;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return FailureKind::BadAddress;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return FailureKind::Tls;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
        return FailureKind::BadAnswer;
    default:
        // No memory, an option the client refused: the call was never made
        // as asked.
        return FailureKind::ClientFailure;
    }
}

// Settings every request of the system shares: plain HTTP or HTTPS only (a
// redirect, where one is followed, to HTTPS only: a plain address the
// settings never named is not trusted), certificates checked, TLS 1.2 or
// newer, HTTP/1.1 so status lines keep their reason phrase.
void setCommonOptions(CURL* h, char* errorBuffer) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
}

constexpr const char* kClosingMessage = "Requisição cancelada: o programa está sendo encerrado";

// Runs the transfer on the caller's thread (the engine's: the window never
// makes a call). `abort` is what the transfer's progress callback watches:
// it is raised when the program is being stopped (the signal thread raises
// the closing flag the moment SIGTERM or SIGINT comes), and the call then
// fails with kClosingMessage.
int abortWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* abort = static_cast<std::atomic<bool>*>(flag);
    if (!abort->load() && closing())
        *abort = true;
    return abort->load() ? 1 : 0;
}

CURLcode perform(CURL* h, std::atomic<bool>& abort) {
    if (closing())
        throw HttpError(kClosingMessage, FailureKind::Cancelled);
    const CURLcode rc = curl_easy_perform(h);
    if (abort)
        throw HttpError(kClosingMessage, FailureKind::Cancelled);
    return rc;
}

} // namespace

namespace {

int digits(const QByteArray& text, int at, int count) {
    int n = 0;
    for (int i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Position of the three letters at `at` in `names` (three letters each), or -1.
int nameIndex(const QByteArray& text, int at, const char* names, int count) {
    for (int i = 0; i < count; ++i)
        if (std::memcmp(text.constData() + at, names + 3 * i, 3) == 0)
            return i;
    return -1;
}

// The fixed form, "Tue, 15 Dec 2026 21:03:05 GMT", read by hand and straight
// into UTC: every answer carries one, and Qt's format reader, which reads it
// as this PC's local time first, took about a third of a small request's own
// processor time. Invalid unless every part, the weekday included, agrees.
QDateTime fixedHttpDate(const QByteArray& v) {
    if (v.size() != 29 || v[3] != ',' || v[4] != ' ' || v[7] != ' ' || v[11] != ' ' ||
        v[16] != ' ' || v[19] != ':' || v[22] != ':' || v[25] != ' ' || !v.endsWith("GMT"))
        return {};
    const int weekday = nameIndex(v, 0, "MonTueWedThuFriSatSun", 7);
    const int month = nameIndex(v, 8, "JanFebMarAprMayJunJulAugSepOctNovDec", 12);
    const QDate date(digits(v, 12, 4), month + 1, digits(v, 5, 2));
    const QTime time(digits(v, 17, 2), digits(v, 20, 2), digits(v, 23, 2));
    if (weekday < 0 || month < 0 || !date.isValid() || !time.isValid() ||
        date.dayOfWeek() != weekday + 1)
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

QDateTime httpDate(const QByteArray& value) {
    const QByteArray trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (const QDateTime fixed = fixedHttpDate(trimmed); fixed.isValid())
        return fixed;
    const QString text = QString::fromLatin1(trimmed);
    QDateTime at = QDateTime::fromString(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (at.isValid()) {
        at.setTimeSpec(Qt::UTC);
        return at;
    }
    // Qt's RFC 2822 reader wants a numeric zone.
    at = QDateTime::fromString(text, Qt::RFC2822Date);
    return at.isValid() ? at.toUTC() : QDateTime();
}

struct WebChannel::Impl {
    EasyHandle handle = newHandle();
    Slist headers;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Read by the transfer on its worker thread.
    std::atomic<int> connectMs{kRequestTimeoutMs};
    std::atomic<int> readMs{kRequestTimeoutMs};
    std::atomic<int> totalMs{kRequestTotalCapMs};
    qint64 maxAnswerBytes = kDefaultMaxAnswerBytes;

    // State of the call in progress.
    QByteArray body;
    QByteArray statusLine;
    QByteArray dateHeader;
    QDateTime lastServerDate, lastServerDateReceivedAt;
    bool answerTooLarge = false;
    bool connected = false;
    bool readTimedOut = false;
    std::atomic<bool> abort{false};
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    Clock::time_point lastActivity;

    void resetCall() {
        body.clear();
        statusLine.clear();
        dateHeader.clear();
        answerTooLarge = false;
        connected = false;
        readTimedOut = false;
        abort = false;
        lastDown = lastUp = 0;
        lastActivity = Clock::now();
        errorBuffer[0] = '\0';
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        const size_t n = size * count;
        if (d->body.size() + qint64(n) > d->maxAnswerBytes) {
            d->answerTooLarge = true;
            return 0; // makes curl stop with a write error
        }
        if (d->body.isEmpty()) {
            // Room for the whole answer at once when its length is known: a
            // long list grown by doubling would briefly need twice its size.
            curl_off_t length = -1;
            if (curl_easy_getinfo(d->handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0 && length <= d->maxAnswerBytes)
                d->body.reserve(qsizetype(length));
        }
        d->body.append(data, qsizetype(n));
        d->lastActivity = Clock::now();
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        const size_t n = size * count;
        QByteArray line(data, qsizetype(n));
        // Interim answers (100 Continue) come first; the last status line is
        // the one of the final answer.
        if (line.startsWith("HTTP/")) {
            d->statusLine = line.trimmed();
            d->dateHeader.clear();
        } else if (line.size() > 5 && qstrnicmp(line.constData(), "date:", 5) == 0) {
            d->dateHeader = line.mid(5).trimmed();
        }
        d->lastActivity = Clock::now();
        return n;
    }

    // Called once the connection is up (new or reused, TLS included), just
    // before the request goes out: from here on the read time-out counts.
    static int onConnected(void* self, char*, char*, int, int) {
        auto* d = static_cast<Impl*>(self);
        d->connected = true;
        d->lastActivity = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    // The read time-out: no byte sent or received for readMs. curl calls this
    // at least once a second while it waits.
    static int onProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* d = static_cast<Impl*>(self);
        const auto now = Clock::now();
        if (d->abort || closing()) {
            d->abort = true;
            return 1; // the program is being stopped
        }
        if (dlnow != d->lastDown || ulnow != d->lastUp) {
            d->lastDown = dlnow;
            d->lastUp = ulnow;
            d->lastActivity = now;
        }
        if (d->connected && d->readMs > 0 &&
            now - d->lastActivity >= std::chrono::milliseconds(d->readMs.load())) {
            d->readTimedOut = true;
            return 1; // abort
        }
        return 0;
    }
};

WebChannel::WebChannel() : d(std::make_unique<Impl>()) {
    CURL* h = d->handle.get();
    setCommonOptions(h, d->errorBuffer);

    curl_slist* list = nullptr;
    for (const char* header : {"Content-Type: application/json",
                               "Accept: application/json, text/plain; q=0.9, text/html;q=0.8,",
                               "Accept-Charset: utf-8, *;q=0.8",
                               // No "Expect: 100-continue" round trip before large bodies.
                               "Expect:"}) {
        curl_slist* next = curl_slist_append(list, header);
        if (!next) {
            curl_slist_free_all(list);
            throw HttpError("HTTP client cannot start: out of memory", FailureKind::ClientFailure);
        }
        list = next;
    }
    d->headers.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, d->headers.get());

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, d.get());
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, d.get());
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

WebChannel::~WebChannel() = default;

void WebChannel::setTimeoutsMs(int connectMs, int readMs) {
    d->connectMs = connectMs;
    d->readMs = readMs;
}

void WebChannel::setTotalCapMs(int totalMs) {
    d->totalMs = totalMs;
}

void WebChannel::setMaxAnswerBytes(qint64 bytes) {
    d->maxAnswerBytes = bytes;
}

QDateTime WebChannel::lastServerDate() const {
    return d->lastServerDate;
}

QDateTime WebChannel::lastServerDateReceivedAt() const {
    return d->lastServerDateReceivedAt;
}

HttpAnswer WebChannel::post(const QString& url, const QByteArray& body) {
    CURL* h = d->handle.get();
    d->resetCall();

    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(0, d->connectMs.load())));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(qMax(0, d->totalMs.load())));
    // A Content-Length above the cap fails before any byte of the body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(d->maxAnswerBytes));

    const CURLcode rc = perform(h, d->abort);

    if (d->answerTooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        d->body.clear();
        d->body.squeeze();
        throw HttpError("Answer larger than " + std::to_string(d->maxAnswerBytes) + " bytes from " +
                            urlBytes.toStdString(),
                        FailureKind::BadAnswer);
    }
    if (d->abort)
        throw HttpError(kClosingMessage, FailureKind::Cancelled);
    if (d->readTimedOut)
        throw HttpError(std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                            ": no data received for " + std::to_string(d->readMs.load()) + " ms",
                        FailureKind::Silent, 0, long(CURLE_OPERATION_TIMEDOUT));
    if (rc != CURLE_OK)
        throw HttpError(curlMessage(rc, d->errorBuffer), kindOf(h, rc), 0, long(rc));

    HttpAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.date = httpDate(d->dateHeader);
    if (answer.date.isValid()) {
        answer.receivedAt = QDateTime::currentDateTimeUtc();
        d->lastServerDate = answer.date;
        d->lastServerDateReceivedAt = answer.receivedAt;
    }
    answer.statusLine = QString::fromLatin1(d->statusLine);
    if (answer.statusLine.isEmpty())
        answer.statusLine = QStringLiteral("HTTP %1").arg(answer.status);
    if (answer.status >= 500)
        throw HttpError(answer.statusLine.toStdString(), statusFailureKind(answer.status),
                        answer.status);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        answer.contentType = QString::fromLatin1(contentType);
    answer.body = std::move(d->body);
    d->body = QByteArray();
    return answer;
}

long probeHead(const QString& url, int connectTimeoutMs, int totalTimeoutMs) {
    EasyHandle handle = newHandle();
    CURL* h = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setCommonOptions(h, errorBuffer);

    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(totalTimeoutMs));
    std::atomic<bool> abort{false};
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abortWhenAsked);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &abort);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = perform(h, abort);
    if (rc != CURLE_OK)
        throw HttpError(curlMessage(rc, errorBuffer), kindOf(h, rc), 0, long(rc));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

namespace {

// The answer of one fetchGet as it arrives.
struct GetCall {
    QByteArray body;
    QByteArray statusLine;
    qint64 maxAnswerBytes = 0;
    bool answerTooLarge = false;

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<GetCall*>(self);
        const size_t n = size * count;
        if (c->body.size() + qint64(n) > c->maxAnswerBytes) {
            c->answerTooLarge = true;
            return 0;
        }
        c->body.append(data, qsizetype(n));
        return n;
    }
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* c = static_cast<GetCall*>(self);
        const size_t n = size * count;
        QByteArray line(data, qsizetype(n));
        if (line.startsWith("HTTP/"))
            c->statusLine = line.trimmed();
        return n;
    }
};

} // namespace

HttpAnswer fetchGet(const QString& url, int connectTimeoutMs, int totalTimeoutMs,
                    qint64 maxAnswerBytes) {
    EasyHandle handle = newHandle();
    CURL* h = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setCommonOptions(h, errorBuffer);

    Slist headers(curl_slist_append(nullptr, "Accept: application/json"));
    GetCall call;
    call.maxAnswerBytes = maxAnswerBytes;
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // a redirect is an answer like any other
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(totalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxAnswerBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &GetCall::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &call);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &GetCall::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &call);

    const CURLcode rc = curl_easy_perform(h);
    if (call.answerTooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw HttpError("Answer larger than " + std::to_string(maxAnswerBytes) + " bytes from " +
                            urlBytes.toStdString(),
                        FailureKind::BadAnswer);
    if (rc != CURLE_OK)
        throw HttpError(curlMessage(rc, errorBuffer), kindOf(h, rc), 0, long(rc));

    HttpAnswer answer;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.statusLine = QString::fromLatin1(call.statusLine);
    if (answer.statusLine.isEmpty())
        answer.statusLine = QStringLiteral("HTTP %1").arg(answer.status);
    const char* contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        answer.contentType = QString::fromLatin1(contentType);
    answer.body = std::move(call.body);
    return answer;
}

} // namespace tarnvik
