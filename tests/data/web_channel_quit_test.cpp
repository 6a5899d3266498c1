// Quitting while a call waits for a service that does not answer: the call
// ends at once with an error instead of holding the program until the
// service's time-out, and no call starts afterwards. A process of its own,
// since an application that quit stays quit.
#include "data/web_channel.h"
#include "support/fake_web_service.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

class WebChannelQuitTest : public QObject {
    Q_OBJECT
  private slots:
    void quittingDuringAWaitEndsTheCall() {
        FakeWebService server;
        ScriptedAnswer silent = answer(200, "{}");
        silent.delayMs = 20000;
        server.setAnswer("/slow", silent);
        server.setAnswer("/fast", answer(200, "{}"));
        WebChannel channel;
        QTimer::singleShot(100, [] { QCoreApplication::exit(0); });

        QElapsedTimer timer;
        timer.start();
        QString message;
        try {
            channel.post(server.baseUrl() + "slow", "{}");
        } catch (const HttpError& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.startsWith("Requisição cancelada"), qPrintable(message));
        QVERIFY(timer.elapsed() < 5000);

        // The program is closing: nothing new goes out.
        server.clearRequests();
        QVERIFY_THROWS_EXCEPTION(HttpError, channel.post(server.baseUrl() + "fast", "{}"));
        QVERIFY_THROWS_EXCEPTION(HttpError, probeHead(server.baseUrl(), 1000, 1000));
        QVERIFY(server.requests().empty());
    }
};

QTEST_GUILESS_MAIN(WebChannelQuitTest)
#include "web_channel_quit_test.moc"
