// The time-out of configPDV.txt's line 14 against a service that takes what
// it is sent and then goes silent: every call of the pass and the re-send on
// the upload channel gives up after that time-out, and once the service
// answers again the same agent sends every pending sale and withdrawal, each
// exactly once.
#include "agent/sales_resend.h"
#include "agent/upload_pass.h"
#include "support/resend_fixture.h"
#include <QElapsedTimer>
#include <QSet>
#include <QtTest>
#include <chrono>
#include <mutex>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

using SteadyClock = std::chrono::steady_clock;

// The sales or withdrawals a posted document carries: the numbers `key`
// takes in it ("num_fat", which a sale's items repeat, or "id").
QSet<int> numbersIn(const QByteArray& body, const QString& key) {
    QSet<int> numbers;
    const QRegularExpression re(QStringLiteral(R"re("%1":"(\d+)")re").arg(key));
    auto it = re.globalMatch(QString::fromLatin1(body));
    while (it.hasNext())
        numbers << it.next().captured(1).toInt();
    return numbers;
}

// The service as the scenario has it, on the service's own threads: the
// first `holdFirst` requests are held, the service coming back as the last
// of them arrives (so that one is still held when it does); every later one
// is acknowledged, and what it carried counted.
struct Recovering {
    explicit Recovering(int holdFirst) : holdFirst(holdFirst) {}

    const int holdFirst;
    std::mutex mutex;
    int arrivals = 0;
    SteadyClock::time_point recoveredAt = SteadyClock::time_point::max();
    QMap<int, int> sales;
    QMap<int, int> withdrawals;

    // False while the request is to be held; else counts what it carried.
    bool answers(QMap<int, int>& into, const QSet<int>& numbers) {
        std::lock_guard lock(mutex);
        if (++arrivals <= holdFirst) {
            if (arrivals == holdFirst)
                recoveredAt = SteadyClock::now();
            return false;
        }
        for (int n : numbers)
            ++into[n];
        return true;
    }
    SteadyClock::time_point recovered() {
        std::lock_guard lock(mutex);
        return recoveredAt;
    }
};

QMap<int, int> allOnes(std::initializer_list<int> keys) {
    QMap<int, int> m;
    for (int k : keys)
        m.insert(k, 1);
    return m;
}

} // namespace

class SilentServiceTest : public QObject {
    Q_OBJECT
  private slots:
    // The service holds the first requests and comes back while the last of
    // them waits, then acknowledges what it is sent. Each held request
    // is given up by the agent after the settings' time-out (below the floor:
    // the floor), never later, the connection closed; the pass after the
    // service came back sends every sale and the withdrawals within seconds,
    // each acknowledged exactly once.
    void silentServiceCostsItsTimeOutThenEverythingGoesOnce_data() {
        QTest::addColumn<int>("stall");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("inForceMs");
        QTest::newRow("never answers, 1500 ms") << int(Stall::Silent) << "1500" << 1500;
        QTest::newRow("headers then nothing, 200 ms held at the floor")
            << int(Stall::AfterHeaders) << "200" << 1000;
    }
    void silentServiceCostsItsTimeOutThenEverythingGoesOnce() {
        QFETCH(int, stall);
        QFETCH(QString, setting);
        QFETCH(int, inForceMs);
        ResendStore s;
        s.tc.ctx.station.settings.vTimeOut = setting;
        const std::initializer_list<int> sales = {101, 102, 103, 104, 105};
        for (int n : sales)
            s.insertSale(n, 4, "CAIXA-01", 0);
        s.insertWithdrawal(1, "CAIXA-01", 0);
        s.insertWithdrawal(2, "CAIXA-01", 0);

        ScriptedAnswer held = answer(200, "{}");
        held.stall = Stall(stall);
        // A pass's worth of held requests (a sale, then the withdrawals), and
        // the service back while the next pass's sale waits for its answer.
        auto service = std::make_shared<Recovering>(3);
        s.web.setHandler(kSalesRoute, [=](const RecordedRequest& r) {
            return service->answers(service->sales, numbersIn(r.body, "num_fat"))
                       ? acknowledgeSales(r)
                       : held;
        });
        s.web.setHandler(kWithdrawalsRoute, [=](const RecordedRequest& r) {
            return service->answers(service->withdrawals, numbersIn(r.body, "id"))
                       ? acknowledgeWithdrawals(r)
                       : held;
        });

        runUploadPass(s.ctx());
        // The reason names the time-out the call ran with.
        const QString reason = QStringLiteral("no data received for %1 ms").arg(inForceMs);
        QVERIFY2(s.tc.board.error().contains(reason), qPrintable(s.tc.board.error()));
        QVERIFY2(s.tc.board.lines().join('\n').contains("Erro ao Enviar sangrias: "),
                 qPrintable(s.tc.board.lines().join('\n')));

        // The agent goes on passing, as its timer has it, until all is sent.
        auto everythingMarked = [&] {
            return s.saleMarks() == allOnes(sales) && s.withdrawalMarks() == allOnes({1, 2});
        };
        const auto giveUpAt = SteadyClock::now() + std::chrono::milliseconds(3 * inForceMs + 30000);
        while (!everythingMarked() && SteadyClock::now() < giveUpAt)
            runUploadPass(s.ctx());
        QVERIFY(service->recovered() < SteadyClock::now());
        const auto recoveredInMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       SteadyClock::now() - service->recovered())
                                       .count();
        QCOMPARE(s.saleMarks(), allOnes(sales));
        QCOMPARE(s.withdrawalMarks(), allOnes({1, 2}));
        // The request held when the service came back costs at most its
        // time-out, then a pass or two.
        QVERIFY2(recoveredInMs < inForceMs + 10000, qPrintable(QString::number(recoveredInMs)));
        {
            std::lock_guard lock(service->mutex);
            QCOMPARE(service->sales, allOnes(sales));
            QCOMPARE(service->withdrawals, allOnes({1, 2}));
        }

        const std::vector<HeldRequest> heldRequests = s.web.held();
        QCOMPARE(int(heldRequests.size()), 3); // a sale, the withdrawals, the next sale
        for (const HeldRequest& h : heldRequests) {
            const QString what = h.path + QLatin1Char(' ') + QString::number(h.heldMs);
            QVERIFY2(h.heldMs >= 0, qPrintable(what));             // no request left hanging
            QVERIFY2(h.heldMs >= inForceMs / 2, qPrintable(what)); // not some shorter bound
            QVERIFY2(h.heldMs < inForceMs + 3000, qPrintable(what));
        }
    }

    // The deletes of a re-send run on the same channel: a service that holds
    // one ends the re-send after the settings' time-out, with the reason in
    // its box, and nothing is sent after it.
    void heldDeleteEndsTheResendAfterTheTimeOut() {
        ResendStore s;
        s.tc.ctx.station.settings.vTimeOut = "1500";
        s.insertSale(101, 4, "CAIXA-01", 1);
        ScriptedAnswer held = answer(200, R"({"retorno":true})");
        held.stall = Stall::Silent;
        s.web.setAnswer(kDeleteSalesRoute, held);
        s.approveNext();

        QElapsedTimer t;
        t.start();
        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Refused);
        QVERIFY2(t.elapsed() < 1500 + 3000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
        QVERIFY2(s.tc.dialogs.shown[0].text.contains("no data received for 1500 ms"),
                 qPrintable(s.tc.dialogs.shown[0].text));
        QVERIFY(s.web.requestsTo(kSalesRoute).empty());
        QTRY_VERIFY_WITH_TIMEOUT(!s.web.held().empty() && s.web.held()[0].heldMs >= 0, 3000);
    }
};

QTEST_GUILESS_MAIN(SilentServiceTest)
#include "silent_service_test.moc"
