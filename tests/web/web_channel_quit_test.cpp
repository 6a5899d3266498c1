// Stopping the program while a call waits for a service that does not
// answer: the call ends within moments with an error instead of holding the
// engine until the service's time-out, and no call starts afterwards. A
// process of its own, since a program that began closing stays closing.
#include "data/closing.h"
#include "support/fake_web_service.h"
#include "web/web_channel.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <thread>

using namespace tarnvik;
using namespace tarnvik::test;

class WebChannelQuitTest : public QObject {
    Q_OBJECT
  private slots:
    void closingDuringAWaitEndsTheCall() {
        FakeWebService server;
        ScriptedAnswer silent = answer(200, "{}");
        silent.delayMs = 20000;
        server.setAnswer("/slow", silent);
        server.setAnswer("/fast", answer(200, "{}"));
        WebChannel channel;
        // The window's thread stops the engine while the engine's call waits.
        std::thread stopper([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            beginClosing();
        });

        QElapsedTimer timer;
        timer.start();
        QString message;
        try {
            channel.post(server.baseUrl() + "slow", "{}");
        } catch (const HttpError& e) {
            message = QString::fromUtf8(e.what());
        }
        stopper.join();
        QVERIFY2(message.startsWith("Requisição cancelada"), qPrintable(message));
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));

        // The program is closing: nothing new goes out.
        server.clearRequests();
        QVERIFY_THROWS_EXCEPTION(HttpError, channel.post(server.baseUrl() + "fast", "{}"));
        QVERIFY_THROWS_EXCEPTION(HttpError, probeHead(server.baseUrl(), 1000, 1000));
        QVERIFY(server.requests().empty());
    }
};

QTEST_GUILESS_MAIN(WebChannelQuitTest)
#include "web_channel_quit_test.moc"
