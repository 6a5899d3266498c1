// The request channel against a real HTTP server on loopback: what goes on
// the wire, which answers come back and which become errors, time-outs,
// broken and oversized answers, and the kept-alive connection.
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include "web/web_channel.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <httplib.h>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Joined to baseUrl(), which already ends in a slash, so it has none in front. kPath is the same
// route as the server sees it, with the slash: "delphi/vendaspdv/" is posted and
// "/delphi/vendaspdv/" is scripted and recorded. Change both together, or the post meets a path
// without an answer and gets a 404.
const QString kRoute = QStringLiteral("delphi/vendaspdv/");
const QString kPath = QStringLiteral("/delphi/vendaspdv/");

// Runs the call and hands back the text of its HttpError. Any other exception passes through and
// fails the test.
QString httpErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpError& e) {
        return QString::fromUtf8(e.what());
    }
    // A marker instead of an empty string: it matches none of the expected openings, so a call
    // that wrongly succeeds fails a startsWith check, and the failure output shows why.
    return QStringLiteral("<no HttpError>");
}

// The kind a failing call gives, -1 when it does not fail as HttpError.
int httpReasonOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpError& e) {
        return int(e.kind());
    }
    return -1;
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the table that its
// namesake is run over, once per row. The class has no fields, so nothing carries over from one
// slot to the next; servers and channels are locals of the slot that needs them.
class WebChannelTest : public QObject {
    Q_OBJECT

  private slots:
    void postGoesOutAsGiven() {
        FakeWebService server;
        server.setAnswer(kPath, answer(201, R"({"vendas_recebidas":[]})"));
        WebChannel channel;

        // Large enough that a client would ask "Expect: 100-continue" first.
        QByteArray body = "[{\"franquia\":\"S\\u00E3o\",\"x\":\"";
        body += QByteArray(300000, 'a') + "\"}]";
        const HttpAnswer a = channel.post(server.baseUrl() + kRoute, body);

        // The status is a long, and QCOMPARE wants both sides of one type, hence the L.
        QCOMPARE(a.status, 201L);
        QCOMPARE(a.statusLine, QString("HTTP/1.1 201 Created"));
        QCOMPARE(a.body, QByteArray(R"({"vendas_recebidas":[]})"));
        QCOMPARE(a.contentType, QString("application/json"));

        const auto seen = server.requests();
        // QCOMPARE leaves the test when it fails, so front() below is not reached with an empty
        // list. It also shows that one post makes one request.
        QCOMPARE(seen.size(), std::size_t(1));
        const RecordedRequest& r = seen.front();
        QCOMPARE(r.method, QString("POST"));
        QCOMPARE(r.path, kPath);
        QVERIFY(r.body == body);
        QCOMPARE(r.header("Content-Type"), QString("application/json"));
        QCOMPARE(r.header("Accept"),
                 QString("application/json, text/plain; q=0.9, text/html;q=0.8,"));
        QCOMPARE(r.header("Accept-Charset"), QString("utf-8, *;q=0.8"));
        QCOMPARE(r.header("Content-Length"), QString::number(body.size()));
        QVERIFY(r.header("User-Agent").startsWith("Tarnvik/"));
        // Header names are case-insensitive on the wire, so they are compared in lower case. The
        // counts of 1 catch a default Accept or Content-Type that goes out beside the channel's
        // own; looking up a single value could miss the second one.
        QStringList names;
        for (const auto& h : r.headers)
            names << h.first.toLower();
        QVERIFY2(!names.contains("expect"), qPrintable(names.join(",")));
        QCOMPARE(names.count("accept"), 1);
        QCOMPARE(names.count("content-type"), 1);
    }

    void answersBelow500AreReturned_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("200") << 200 << "HTTP/1.1 200 OK" << QByteArray(R"({"retorno":true})");
        QTest::newRow("201") << 201 << "HTTP/1.1 201 Created" << QByteArray("{}");
        QTest::newRow("404 html") << 404 << "HTTP/1.1 404 Not Found"
                                  << QByteArray("<html><body>Not Found</body></html>");
        // An error status without a body is still an answer to return. A null QByteArray equals an
        // empty one, so the comparison does not care which of the two the channel gives.
        QTest::newRow("400 empty") << 400 << "HTTP/1.1 400 Bad Request" << QByteArray();
    }
    void answersBelow500AreReturned() {
        QFETCH(int, status);
        QFETCH(QString, statusLine);
        QFETCH(QByteArray, body);
        FakeWebService server;
        server.setAnswer(kPath, answer(status, body));
        WebChannel channel;
        const HttpAnswer a = channel.post(server.baseUrl() + kRoute, "[]");
        QCOMPARE(a.status, long(status));
        QCOMPARE(a.statusLine, statusLine);
        QCOMPARE(a.body, body);
    }

    // No setAnswer here: the fake server gives 404 with an empty body for a path it does not know.
    // Being below 500, that comes back as an answer, so a caller with a wrong route has to look at
    // the status.
    void unscriptedRouteIsAn404() {
        FakeWebService server;
        WebChannel channel;
        const HttpAnswer a = channel.post(server.baseUrl() + "delphi/nowhere", "{}");
        QCOMPARE(a.status, 404L);
        QVERIFY(a.body.isEmpty());
    }

    void status500AndAboveThrowTheStatusLine_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << 500 << "HTTP/1.1 500 Internal Server Error";
        QTest::newRow("503") << 503 << "HTTP/1.1 503 Service Unavailable";
    }
    void status500AndAboveThrowTheStatusLine() {
        QFETCH(int, status);
        QFETCH(QString, message);
        FakeWebService server;
        // The body looks like a good acknowledgement on purpose. From 500 up it must not reach the
        // caller: the call throws, and the message is exactly the status line with nothing of the
        // body in it.
        server.setAnswer(kPath, answer(status, R"({"vendas_recebidas":[{"id":"1"}]})"));
        WebChannel channel;
        QCOMPARE(httpErrorOf([&] { channel.post(server.baseUrl() + kRoute, "[]"); }), message);
    }

    // The server's clock comes with every answer, an error status's too:
    // the channel keeps the last one with this PC's time of its arrival.
    void answerDateIsTheServersClock() {
        FakeWebService server;
        server.setClockSkewSeconds(-600);
        // The answers are given out in this order, one per request: first the 200, then the 500.
        server.setSequence(kPath, {answer(200, "{}"), answer(500, "down")});
        WebChannel channel;
        // Before the first answer there is no server time, and callers can tell by the invalid
        // date.
        QVERIFY(!channel.lastServerDate().isValid());
        const HttpAnswer a = channel.post(server.baseUrl() + kRoute, "[]");
        QVERIFY(a.date.isValid());
        // With the server ten minutes behind, an arrival at 12:00:00 carries a Date of 11:50:00,
        // and secsTo gives +600. The two seconds of slack cover the header's whole seconds and the
        // time the answer takes to arrive.
        QVERIFY(qAbs(a.date.secsTo(a.receivedAt) - 600) <= 2);
        QCOMPARE(channel.lastServerDate(), a.date);

        server.setClockSkewSeconds(3600);
        QCOMPARE(httpErrorOf([&] { channel.post(server.baseUrl() + kRoute, "[]"); }),
                 QStringLiteral("HTTP/1.1 500 Internal Server Error"));
        // The call threw, so there is no HttpAnswer to read and the dates must come from the
        // channel. The server is now an hour ahead, so counting from the arrival to the server's
        // date gives about +3600, the opposite direction to the check above.
        QVERIFY(qAbs(channel.lastServerDateReceivedAt().secsTo(channel.lastServerDate()) - 3600) <=
                2);
    }

    // The Date header's moment, UTC whatever this PC's zone: also a time
    // that does not exist here (the hour the clocks skip in spring).
    void readsTheDateHeader_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QDateTime>("moment");
        const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
        };
        QTest::newRow("fixed form")
            << QByteArray("Tue, 15 Dec 2026 21:03:05 GMT") << utc(2026, 12, 15, 21, 3, 5);
        QTest::newRow("spaces around")
            << QByteArray("  Mon, 01 Jan 2024 00:00:00 GMT ") << utc(2024, 1, 1, 0, 0, 0);
        // In New York the clocks jump from 02:00 to 03:00 on this day, so 02:30 is no local time
        // there. A reader that went through local time on its way to UTC would come out with
        // another moment.
        QTest::newRow("skipped hour here")
            << QByteArray("Sun, 08 Mar 2026 02:30:00 GMT") << utc(2026, 3, 8, 2, 30, 0);
        // An offset is taken off to get UTC: 18:03:05 at -0300 is 21:03:05.
        QTest::newRow("numeric zone")
            << QByteArray("Tue, 15 Dec 2026 18:03:05 -0300") << utc(2026, 12, 15, 21, 3, 5);
        // From here on the headers cannot be read, and the expected result is an invalid
        // QDateTime, not an exception or a nearby date.
        QTest::newRow("no month") << QByteArray("Tue, 15 Xyz 2026 21:03:05 GMT") << QDateTime();
        QTest::newRow("no hour") << QByteArray("Tue, 15 Dec 2026 25:03:05 GMT") << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
        QTest::newRow("junk") << QByteArray("amanhã") << QDateTime();
    }
    void readsTheDateHeader() {
        QFETCH(QByteArray, header);
        QFETCH(QDateTime, moment);
        // qgetenv gives a null array when TZ is not set and an empty one when it is set to
        // nothing. The isNull() test below relies on that difference to put the environment back
        // as it was.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        // The C library takes up a changed TZ only for certain calls, so tzset() makes it count at
        // once, here and again after the old value is back.
        tzset();
        const QDateTime read = httpDate(header);
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
        // Checked only after the zone is restored: a failing QCOMPARE returns at once and would
        // otherwise leave the whole process in New York time for the tests that follow.
        QCOMPARE(read.isValid(), moment.isValid());
        if (moment.isValid()) {
            QCOMPARE(read, moment);
            // Two QDateTimes are equal when they name the same moment, even in different zones, so
            // the UTC form needs a check of its own.
            QCOMPARE(read.timeSpec(), Qt::UTC);
        }
    }

    void refusedConnectionThrows() {
        ClosedPort closed;
        WebChannel channel;
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/delphi/getclientes").arg(closed.port());
        const QString message = httpErrorOf([&] { channel.post(url, "{}"); });
        QVERIFY2(message.startsWith("Couldn't connect to server"), qPrintable(message));
        // The port in the message tells which address refused, not merely that one did.
        QVERIFY2(message.contains(QString::number(closed.port())), qPrintable(message));
    }

    // Each failure says what happened as a reason of its own, set where it
    // was seen: nobody needs to read it back from the message.
    void failuresCarryTheirReason_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("reason");
        QTest::newRow("refused") << "refused" << int(FailureKind::ServiceDown);
        // A name that merely contains "ssl" is no secure connection refused.
        QTest::newRow("refused at a name saying ssl")
            << "ssl refused" << int(FailureKind::ServiceDown);
        QTest::newRow("dropped") << "dropped" << int(FailureKind::ServiceDown);
        QTest::newRow("truncated") << "truncated" << int(FailureKind::ServiceDown);
        QTest::newRow("silent") << "silent" << int(FailureKind::Silent);
        QTest::newRow("tls to a plain server") << "tls" << int(FailureKind::Tls);
        QTest::newRow("500") << "500" << int(FailureKind::HttpStatus);
        QTest::newRow("over the cap") << "big" << int(FailureKind::BadAnswer);
        QTest::newRow("other protocol") << "file" << int(FailureKind::BadAddress);
        QTest::newRow("malformed address") << "malformed" << int(FailureKind::BadAddress);
        QTest::newRow("no such name") << "no such name" << int(FailureKind::NoInternet);
        QTest::newRow("probe refused") << "probe refused" << int(FailureKind::ServiceDown);
        QTest::newRow("probe tls") << "probe tls" << int(FailureKind::Tls);
    }
    // The row's "how" selects the server's behaviour, the address, the cap and the function
    // called. A word that matches none of the conditions gets a plain 200 and no failure, so a new
    // row needs its own branch here.
    void failuresCarryTheirReason() {
        QFETCH(QString, how);
        QFETCH(int, reason);
        FakeWebService server;
        ClosedPort closed;
        // The 5000 bytes matter only to the "big" row, whose cap is 1000; they are well below the
        // default cap that the other rows keep.
        ScriptedAnswer scripted = answer(200, QByteArray(5000, 'x'));
        scripted.dropConnection = how == "dropped";
        scripted.truncate = how == "truncated";
        scripted.stall = how == "silent" ? Stall::Silent : Stall::None;
        if (how == "500")
            scripted.status = 500;
        server.setAnswer(kPath, scripted);
        const QString plain = server.baseUrl() + kRoute;
        // The order of the conditions counts. "ssl refused" also ends with "refused" and must be
        // tested first, or it would get the closed port's plain address. The endsWith tests let
        // "probe refused" and "probe tls" share the addresses of their post twins. Names under
        // .invalid are reserved and never resolve.
        const QString url = how == "ssl refused"
                                ? QString(closed.url()).replace("127.0.0.1", "ssl.localhost")
                            : how.endsWith("refused") ? closed.url()
                            : how.endsWith("tls")     ? QString(plain).replace("http:", "https:")
                            : how == "file"           ? QStringLiteral("file:///etc/hostname")
                            : how == "malformed"      ? QStringLiteral("http://exa mple/")
                            : how == "no such name" ? QStringLiteral("http://tarnvik-test.invalid/")
                                                    : plain;
        WebChannel channel;
        channel.setTimeoutsMs(2000, 500);
        if (how == "big")
            channel.setMaxAnswerBytes(1000);
        if (how.startsWith("probe"))
            QCOMPARE(httpReasonOf([&] { probeHead(url, 2000, 5000); }), reason);
        else
            QCOMPARE(httpReasonOf([&] { channel.post(url, "{}"); }), reason);
    }

    void badUrlsThrow_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString();
        QTest::newRow("no scheme host") << QString("http://");
        QTest::newRow("other protocol") << QString("file:///etc/hostname");
    }
    void badUrlsThrow() {
        QFETCH(QString, url);
        WebChannel channel;
        const QString message = httpErrorOf([&] { channel.post(url, "{}"); });
        // Only the type of the failure is checked here, not its wording: an address that cannot be
        // used must surface as HttpError like a network failure does, so callers need a single
        // catch.
        QVERIFY2(message != "<no HttpError>", qPrintable(message));
    }

    void silentServerHitsTheReadTimeOut() {
        FakeWebService server;
        ScriptedAnswer slow = answer(200, "{}");
        // The delay is longer than the 6 seconds allowed below, so a channel that simply waited
        // for the answer could not pass.
        slow.delayMs = 8000;
        server.setAnswer(kPath, slow);
        server.setAnswer("/fast", answer(200, R"({"ok":1})"));
        WebChannel channel;
        channel.setTimeoutsMs(2000, 500);

        QElapsedTimer timer;
        timer.start();
        const QString message = httpErrorOf([&] { channel.post(server.baseUrl() + kRoute, "[]"); });
        QVERIFY2(message.startsWith("Timeout was reached"), qPrintable(message));
        QVERIFY(timer.elapsed() < 6000); // gave up long before the answer came

        // The channel is good for the next call.
        QCOMPARE(channel.post(server.baseUrl() + "fast", "{}").body, QByteArray(R"({"ok":1})"));
    }

    void answerWithinTheReadTimeOutArrives() {
        FakeWebService server;
        ScriptedAnswer slow = answer(200, R"({"retorno":true})");
        // 300 ms is slow but inside both limits set below, so the call must wait for the answer
        // and not give up early.
        slow.delayMs = 300;
        server.setAnswer(kPath, slow);
        WebChannel channel;
        channel.setTimeoutsMs(2000, 3000);
        QCOMPARE(channel.post(server.baseUrl() + kRoute, "[]").body,
                 QByteArray(R"({"retorno":true})"));
    }

    void brokenAnswersThrow_data() {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("start");
        QTest::newRow("dropped") << true << "Server returned nothing";
        QTest::newRow("truncated") << false << "Transferred a partial file";
    }
    void brokenAnswersThrow() {
        QFETCH(bool, drop);
        QFETCH(QString, start);
        FakeWebService server;
        ScriptedAnswer broken = answer(200, R"({"vendas_recebidas":[{"id":"1"},{"id":"2"}]})");
        broken.dropConnection = drop;
        broken.truncate = !drop;
        // The good answer is second in line. A channel that quietly sent the request again would
        // use it up within the first call and report no error, so this also shows that one post is
        // one attempt. The second post then shows that the broken connection does not spoil the
        // next call.
        server.setSequence(kPath, {broken, answer(200, "{}")});
        WebChannel channel;
        const QString message = httpErrorOf([&] { channel.post(server.baseUrl() + kRoute, "[]"); });
        QVERIFY2(message.startsWith(start), qPrintable(message));
        QCOMPARE(channel.post(server.baseUrl() + kRoute, "[]").body, QByteArray("{}"));
    }

    void answerOverTheCapThrows_data() {
        // A chunked answer announces no length, so the cap has to be applied to the bytes as they
        // arrive; a check of Content-Length alone would let the chunked row through.
        QTest::addColumn<bool>("chunked");
        QTest::newRow("with length") << false;
        QTest::newRow("chunked") << true;
    }
    void answerOverTheCapThrows() {
        QFETCH(bool, chunked);
        FakeWebService server;
        ScriptedAnswer big = answer(200, QByteArray(50000, 'x'));
        big.chunked = chunked;
        // Exactly as long as the cap set below: 1000 bytes pass with a cap of 1000, and only more
        // than that is refused.
        ScriptedAnswer fits = answer(200, QByteArray(1000, 'y'));
        fits.chunked = chunked;
        server.setAnswer("/big", big);
        server.setAnswer("/fits", fits);
        WebChannel channel;
        channel.setMaxAnswerBytes(1000);
        const QString message = httpErrorOf([&] { channel.post(server.baseUrl() + "big", "{}"); });
        QVERIFY2(message.startsWith("Answer larger than 1000 bytes"), qPrintable(message));
        QCOMPARE(channel.post(server.baseUrl() + "fits", "{}").body, QByteArray(1000, 'y'));
    }

    // The caps a store PC runs with: an acknowledgement past 1 MB and a list
    // past 32 MB are refused before they are held, whatever the server says
    // of their length.
    void answersAreCappedByWhatTheyAre_data() {
        // A cap of 0 is this table's sign for leaving the channel at its default; it is never
        // passed to setMaxAnswerBytes.
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("refused");
        const qint64 ack = WebChannel::kAcknowledgementMaxBytes;
        const qint64 list = WebChannel::kListMaxBytes;
        QCOMPARE(ack, qint64(1024 * 1024));
        QCOMPARE(list, qint64(32 * 1024 * 1024));
        QTest::newRow("acknowledgement at the cap") << qint64(0) << ack << true << false;
        QTest::newRow("acknowledgement past it") << qint64(0) << ack + 1 << false << true;
        QTest::newRow("acknowledgement past it, chunked") << qint64(0) << ack + 1 << true << true;
        // 2097152 bytes would be refused under the default of 1048576, so this row passes only if
        // the raised cap takes effect.
        QTest::newRow("a list of 2 MB") << list << 2 * ack << true << false;
        QTest::newRow("a list past 32 MB") << list << list + 1 << false << true;
        QTest::newRow("a list past 32 MB, chunked") << list << list + 1 << true << true;
    }
    void answersAreCappedByWhatTheyAre() {
        QFETCH(qint64, cap);
        QFETCH(qint64, size);
        QFETCH(bool, chunked);
        QFETCH(bool, refused);
        FakeWebService server;
        ScriptedAnswer a = answer(200, QByteArray(size, ' '));
        a.chunked = chunked;
        server.setAnswer(kPath, a);
        WebChannel channel; // the default: an acknowledgement's cap
        if (cap)
            channel.setMaxAnswerBytes(cap);
        if (refused) {
            const QString message =
                httpErrorOf([&] { channel.post(server.baseUrl() + kRoute, "{}"); });
            QVERIFY2(message.startsWith("Answer larger than"), qPrintable(message));
        } else {
            QCOMPARE(channel.post(server.baseUrl() + kRoute, "{}").body.size(), size);
        }
    }

    // The probe follows a redirect to HTTPS only; the lookups at public
    // services follow none (the redirect is their answer). Neither reaches
    // the address the redirect names.
    void redirectsGoToHttpsOnly() {
        httplib::Server server;
        // Handlers run on the server's threads while the test reads the count from its own, hence
        // the atomic.
        std::atomic<int> finalHits{0};
        int port = 0;
        // The port is captured by reference because it is known only after binding, further down.
        // It is written before the listener thread starts, so the handler sees the final value.
        server.Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/final");
        });
        server.Get("/final", [&](const httplib::Request&, httplib::Response& res) {
            ++finalHits;
            res.set_content("{}", "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread listener([&] { server.listen_after_bind(); });
        // Waits until the accept loop runs, so that stop() further down has a loop to end and
        // join() returns.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);

        const QString probe = httpErrorOf([&] { probeHead(base + "redirect", 2000, 3000); });
        // fetchGet hands the redirect itself back as an answer, with the 302 that set_redirect
        // uses by default.
        const HttpAnswer lookup = fetchGet(base + "redirect", 2000, 3000);
        const HttpAnswer direct = fetchGet(base + "final", 2000, 3000);

        // Results are collected first and checked only after the join. A failing check returns
        // from the test, and destroying a std::thread that is still joinable ends the whole
        // process.
        server.stop();
        listener.join();
        QVERIFY2(probe.contains("http", Qt::CaseInsensitive), qPrintable(probe));
        QCOMPARE(lookup.status, 302L);
        QCOMPARE(direct.status, 200L);
        QCOMPARE(finalHits.load(), 1); // only the direct call got there
    }

    void connectionIsKeptAlive() {
        FakeWebService server;
        server.setAnswer(kPath, answer(200, "{}"));
        WebChannel channel;
        channel.post(server.baseUrl() + kRoute, "[1]");
        channel.post(server.baseUrl() + kRoute, "[2]");
        WebChannel other;
        other.post(server.baseUrl() + kRoute, "[3]");

        const auto seen = server.requests();
        QCOMPARE(seen.size(), std::size_t(3));
        QCOMPARE(seen[0].body, QByteArray("[1]"));
        QCOMPARE(seen[1].body, QByteArray("[2]"));
        // The same connection id means that the second post reused the first one's connection. The
        // connection belongs to the channel, so another channel opens its own, even to the same
        // server.
        QCOMPARE(seen[1].connectionId, seen[0].connectionId);
        QVERIFY(seen[2].connectionId != seen[0].connectionId);
    }

    void untrustedCertificateIsRefused() {
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
        QProcess openssl;
        // Makes a self-signed certificate whose subjectAltName is the very address the test calls.
        // The name therefore matches and the dates are valid, leaving the missing trust as the
        // reason for refusal. -nodes keeps the key without a passphrase, so the server can load it
        // unattended.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        // waitForFinished is also false when the tool could not be started, so a machine without
        // openssl skips the test instead of failing it.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            QSKIP("the openssl tool cannot make a test certificate here");

        httplib::SSLServer server(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData());
        QVERIFY(server.is_valid());
        server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{}", "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread listener([&] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // The server does speak TLS to a client that trusts anything...
        httplib::SSLClient lax("127.0.0.1", port);
        lax.enable_server_certificate_verification(false);
        const auto ok = lax.Post("/x", "{}", "application/json");
        // The result converts to false when no answer came, so it is tested before the status is
        // read. It is kept in a bool because a QVERIFY here could return with the listener still
        // running.
        const bool laxWorked = ok && ok->status == 200;

        // ...but not to ours: a self-signed certificate is no proof of who
        // answers.
        WebChannel channel;
        const QString message = httpErrorOf(
            [&] { channel.post(QStringLiteral("https://127.0.0.1:%1/x").arg(port), "{}"); });
        // The same call again on the same channel, this time for its kind: the first refusal must
        // not make the channel accept the server on a second try.
        const int reason = httpReasonOf(
            [&] { channel.post(QStringLiteral("https://127.0.0.1:%1/x").arg(port), "{}"); });

        server.stop();
        listener.join();
        // Without this check, a server that failed at TLS altogether would look like a certificate
        // rightly refused.
        QVERIFY(laxWorked);
        QVERIFY2(message.contains("certificate"), qPrintable(message));
        QCOMPARE(reason, int(FailureKind::Tls));
    }
};

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(WebChannelTest)
#include "web_channel_test.moc"
