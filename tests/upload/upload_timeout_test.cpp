// The upload channel under line 14 of configPDV.txt (applyUploadTimeout): a
// service that does not take the connection, and one that takes the request
// and then says nothing, each cost the call the settings' time-out, never
// longer.
#include "support/fake_web_service.h"
#include "upload/upload_timeout.h"
#include "web/routes.h"
#include "web/web_link.h"
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// A listener whose queue is full, as a service PC too swamped to take one
// more connection: the kernel drops every further SYN, so a connect to it
// neither succeeds nor fails.
class FullListener {
  public:
    FullListener() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            qFatal("cannot listen on 127.0.0.1");
        m_port = ntohs(addr.sin_port);
        // Connections that are never accepted fill the queue.
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        QThread::msleep(100); // the handshakes of the fillers done
    }
    ~FullListener() {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }

  private:
    int m_listener = -1;
    int m_fillers[2] = {-1, -1};
    int m_port = 0;
};

} // namespace

class UploadTimeoutTest : public QObject {
    Q_OBJECT
  private slots:
    void callGivesUpAfterTheTimeOut_data() {
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QString>("expected");
        // The kernel drops the SYN: the connect neither succeeds nor fails.
        QTest::newRow("connection never taken") << false << "Timeout was reached";
        QTest::newRow("request taken, no answer") << true << "no data received for 1500 ms";
    }
    void callGivesUpAfterTheTimeOut() {
        QFETCH(bool, connects);
        QFETCH(QString, expected);
        FullListener full;
        FakeWebService web;
        ScriptedAnswer held = answer(200, "{}");
        held.stall = Stall::Silent;
        web.setAnswer(QLatin1Char('/') + route::kSales, held);
        TerminalSettings settings;
        settings.vTimeOut = "1500";
        WebLink link;
        applyUploadTimeout(link.uploads, settings);
        QElapsedTimer t;
        t.start();
        QString message;
        try {
            link.uploads.post((connects ? web.baseUrl() : full.url()) + route::kSales, "[]");
        } catch (const HttpError& e) {
            message = QString::fromStdString(e.what());
        }
        const qint64 ms = t.elapsed();
        QVERIFY2(message.contains(expected), qPrintable(message));
        if (!connects)
            QVERIFY2(message.contains("connect", Qt::CaseInsensitive), qPrintable(message));
        QVERIFY2(ms >= 1000 && ms < 1500 + 3000, qPrintable(QString::number(ms)));
    }
};

QTEST_GUILESS_MAIN(UploadTimeoutTest)
#include "upload_timeout_test.moc"
