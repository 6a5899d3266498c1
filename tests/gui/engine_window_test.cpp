// The engine and the window together, offscreen, as a store lives them: a
// dialog held open while sales are on their way, a re-send clicked during an
// upload pass, "Receber Dados" clicked during a receive run, timer ticks while an acknowledgement
// waits for a row the POS holds, rows the POS keeps locked, and stopping while one is.
#include "gui/date_edit.h"
#include "gui/tarnvik_application.h"
#include "support/engine_window.h"
#include "support/resend_fixture.h"
#include "support/settings_file.h"
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The longest time the window's thread went without serving its events,
// sampled by a timer every 10 ms.
class StallProbe {
  public:
    StallProbe() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }

  private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// A transaction of the POS's own holding rows locked until it ends.
class PosLock {
  public:
    PosLock(SqlSeeder& seeder, const QString& update) : m_db(seeder.db()) {
        QVERIFY(m_db.transaction());
        QSqlQuery q(m_db);
        QVERIFY2(q.exec(update), qPrintable(q.lastError().text()));
    }
    ~PosLock() { release(); }
    void release() {
        if (m_db.isOpen())
            m_db.rollback();
    }

  private:
    QSqlDatabase m_db;
};

// A store whose engine runs with its timers, against the fake service.
struct Store {
    explicit Store(int pendingSales) {
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        dbPath = createEmbeddedDatabase(e.path());
        db = std::make_unique<SqlSeeder>(dbPath);
        db->exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 1)");
        insertOperators(*db);
        for (int n = 1; n <= pendingSales; ++n)
            insertResendSale(*db, 100 + n, 3, "CAIXA-02", 0);
        acknowledgeEverything(web);
        SettingsFile settings;
        settings.base = dbPath;
        settings.url = web.baseUrl();
        QVERIFY(settings.writeTo(e.path()));
        QDir::setCurrent(e.path());
    }
    void start() {
        e.make(true);
        e.window->setSupervisorPermission(approve);
        e.start(true);
    }
    // How many times each sale went to the service.
    QMap<int, int> postsPerSale() {
        QMap<int, int> posts;
        for (int numFat : postedSales(web))
            ++posts[numFat];
        return posts;
    }
    // The re-send's day and operator (ANA, 4) on the window.
    void chooseDayAndAna() {
        e.window->findChild<DateEdit*>("DateEdit1")->setDate(kDay);
        e.window->DateEdit1Exit();
        auto* combo = e.window->findChild<QComboBox*>("DBLookupComboBox1");
        QTRY_VERIFY(combo->findData(4) >= 0);
        combo->setCurrentIndex(combo->findData(4));
    }
    int pending() { return db->scalar("select count(*) from vendas where sincroniza = 0").toInt(); }

    struct Approve : SupervisorPermission {
        void request(Answer answer) override { answer(true); }
    } approve;
    FakeWebService web;
    EngineWindow e;
    QString dbPath;
    std::unique_ptr<SqlSeeder> db;
};

} // namespace

class EngineWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // A modal dialog held open on the window (the administrator's prompt,
    // an error box at night) while sales are on their way: the uploads go
    // on behind it.
    void aDialogLeavesTheUploadsGoing() {
        Store s(12);
        s.web.setHandler(kSalesRoute, [](const RecordedRequest& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return acknowledgeSales(r);
        });
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(!s.web.requestsTo(kSalesRoute).empty(), 20000);

        size_t whenOpened = 0, beforeClosing = 0;
        QDialog prompt(s.e.window.get());
        QTimer::singleShot(0, &prompt, [&] { whenOpened = s.web.requestsTo(kSalesRoute).size(); });
        QTimer::singleShot(1500, &prompt, [&] {
            beforeClosing = s.web.requestsTo(kSalesRoute).size();
            prompt.accept();
        });
        prompt.exec();
        QVERIFY2(beforeClosing >= whenOpened + 4,
                 qPrintable(QStringLiteral("%1 then %2").arg(whenOpened).arg(beforeClosing)));
        QTRY_COMPARE_WITH_TIMEOUT(s.pending(), 0, 20000);
    }

    // "Reenviar Vendas" clicked while the pass posts a sale: the re-send
    // waits for the pass to end before it touches a row or sends anything,
    // and nothing fails as a busy channel.
    void aResendClickedDuringAPassWaitsForIt() {
        Store s(3);
        insertResendSale(*s.db, 201, 4, "CAIXA-01", 1);
        insertResendSale(*s.db, 202, 4, "CAIXA-01", 1);
        std::atomic<int> resetSeenDuringPass{0};
        const QString dbPath = s.dbPath;
        s.web.setHandler(kSalesRoute, [&, dbPath](const RecordedRequest& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (!r.body.contains("\"num_fat\":\"20")) {
                SqlSeeder look(dbPath); // this thread's own connection
                resetSeenDuringPass +=
                    look.scalar("select count(*) from vendas where NUM_FAT > 200 and "
                                "SINCRONIZA = 0")
                        .toInt();
            }
            return acknowledgeSales(r);
        });
        s.start();
        s.chooseDayAndAna();
        QTRY_VERIFY_WITH_TIMEOUT(!s.web.requestsTo(kSalesRoute).empty(), 20000);
        s.e.window->findChild<QPushButton*>("btnEnviarVendas")->click();

        QTRY_COMPARE_WITH_TIMEOUT(s.postsPerSale().value(202), 1, 30000);
        QCOMPARE(resetSeenDuringPass.load(), 0);
        const auto all = s.web.requests();
        int lastPassSale = -1, del = -1;
        for (int i = 0; i < int(all.size()); ++i) {
            if (all[i].path == kSalesRoute && all[i].body.contains("\"num_fat\":\"10"))
                lastPassSale = i;
            if (all[i].path == kDeleteSalesRoute && del < 0)
                del = i;
        }
        QVERIFY2(lastPassSale >= 0 && del > lastPassSale,
                 qPrintable(QStringLiteral("%1 %2").arg(lastPassSale).arg(del)));
        for (const auto& shown : s.e.dialogs.shown)
            QVERIFY2(!shown.text.contains("ocupado"), qPrintable(shown.text));
    }

    // While an acknowledgement waits for a row the POS holds (here for
    // 2 s, under the lock time-out), the timer keeps ticking: no tick starts
    // a pass inside the one that waits, and no sale goes twice.
    void ticksDuringAnAcknowledgementNeverSendASaleTwice() {
        Store s(5);
        auto lock = std::make_unique<PosLock>(*s.db, "update vendas set CLIENTENOME = "
                                                     "CLIENTENOME where NUM_FAT = 101");
        QTimer::singleShot(2000, [&] { lock->release(); });
        s.start();
        QTRY_COMPARE_WITH_TIMEOUT(s.pending(), 0, 30000);
        QTest::qWait(1500); // a few more ticks
        const QMap<int, int> posts = s.postsPerSale();
        QCOMPARE(posts.size(), 5);
        for (auto it = posts.begin(); it != posts.end(); ++it)
            QVERIFY2(
                it.value() == 1,
                qPrintable(QStringLiteral("sale %1 went %2 times").arg(it.key()).arg(it.value())));
    }

    // Rows the POS keeps locked: the re-send's reset and the receive run's
    // stamp of the branch each fail within seconds with a message, the
    // window answering all the while; nothing was changed.
    void lockedRowsFailWithinSecondsAndTheWindowAnswers() {
        Store s(0);
        insertResendSale(*s.db, 201, 4, "CAIXA-01", 1);
        s.web.setAnswer("/delphi/getclientes",
                        answer(200, R"({"retorno":true,"qtde":0,"dados":[]})"));
        s.web.setAnswer("/delphi/getprodutospdvquelmaris",
                        answer(200, R"({"retorno":true,"produtos":[]})"));
        s.start();
        s.chooseDayAndAna();

        {
            PosLock lock(*s.db, "update vendas set CLIENTENOME = CLIENTENOME where NUM_FAT = 201");
            StallProbe probe;
            QElapsedTimer took;
            took.start();
            s.e.window->findChild<QPushButton*>("btnEnviarVendas")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!s.e.dialogs.shown.empty(), 15000);
            QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
            QVERIFY2(s.e.dialogs.shown.back().text.startsWith("Erro ao Limpar vendas no servidor"),
                     qPrintable(s.e.dialogs.shown.back().text));
            QVERIFY2(probe.longestMs() < 200, qPrintable(QString::number(probe.longestMs())));
            QVERIFY(s.web.requestsTo(kDeleteSalesRoute).empty());
        }
        QCOMPARE(s.db->scalar("select SINCRONIZA from vendas where NUM_FAT = 201").toInt(), 1);

        {
            PosLock lock(*s.db, "update filial set RAZAO_SOCIAL = RAZAO_SOCIAL");
            StallProbe probe;
            QElapsedTimer took;
            took.start();
            s.e.window->findChild<QPushButton*>("btnSincronizar")->click();
            auto* log = s.e.window->findChild<QPlainTextEdit*>("memoReceber");
            QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains("Erro ao salvar sincronização"),
                                     15000);
            QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
            QVERIFY2(probe.longestMs() < 200, qPrintable(QString::number(probe.longestMs())));
        }
        QVERIFY(s.db->scalar("select SINCRONIZADO_EM from filial").isNull());
    }

    // "Receber Dados" while a receive run runs or waits to run, its own or
    // the countdown's, starts no other: the clients and products are
    // downloaded, the price list written and the branch stamped once per
    // run. The button is not offered while a run is under way.
    void aReceiveClickDuringARunStartsNoOther() {
        Store s(0);
        const auto slowly = [](const QByteArray& body) {
            return [body](const RecordedRequest&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
                return answer(200, body);
            };
        };
        s.web.setHandler("/delphi/getclientes", slowly(R"({"retorno":true,"qtde":0,"dados":[]})"));
        s.web.setHandler("/delphi/getprodutospdvquelmaris",
                         slowly(R"({"retorno":true,"produtos":[]})"));
        s.start();
        auto* button = s.e.window->findChild<QPushButton*>("btnSincronizar");
        auto clientRequests = [&] { return s.web.requestsTo("/delphi/getclientes").size(); };
        auto productRequests = [&] {
            return s.web.requestsTo("/delphi/getprodutospdvquelmaris").size();
        };

        // Two clicks 0.1 s apart, and one more while the run downloads.
        button->click();
        QTest::qWait(100);
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(clientRequests() == 1, 20000);
        QTRY_VERIFY(!button->isEnabled());
        s.e.window->btnSincronizarClick(); // as a click would, the button aside
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
        QTest::qWait(2500); // a second run would have asked by now
        QCOMPARE(clientRequests(), size_t(1));
        QCOMPARE(productRequests(), size_t(1));

        // The countdown's run, and a click while it downloads.
        s.e.onEngine([](AgentContext& ctx) { ctx.scheduler.setTotalTime(1); });
        QTRY_VERIFY_WITH_TIMEOUT(clientRequests() == 2, 20000);
        QTRY_VERIFY(!button->isEnabled());
        s.e.window->btnSincronizarClick();
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
        QTest::qWait(2500);
        QCOMPARE(clientRequests(), size_t(2));
        QCOMPARE(productRequests(), size_t(2));

        // Once ended, a click starts the next.
        button->click();
        QTRY_VERIFY_WITH_TIMEOUT(productRequests() == 3, 20000);
    }

    // After the console stores the branch ("Gravar Dados"), the running
    // agent reads it again: the window shows it, and the next sale carries
    // the new franchise.
    void aStoredBranchIsUsedAtOnce() {
        Store s(0);
        s.start();
        s.db->exec("update filial set FRANQUIA = 'FRQ02', RAZAO_SOCIAL = 'Loja Nova'");
        s.e.engine->readBranchAgain();
        QTRY_COMPARE(s.e.window->findChild<QLineEdit*>("DBEdit2")->text(),
                     QStringLiteral("Loja Nova"));
        insertResendSale(*s.db, 101, 3, "CAIXA-02", 0);
        QTRY_VERIFY_WITH_TIMEOUT(!s.web.requestsTo(kSalesRoute).empty(), 20000);
        QVERIFY(s.web.requestsTo(kSalesRoute)[0].body.contains("\"franquia\":\"FRQ02\""));
    }

    // Stopping the program while an acknowledgement waits for a row the POS
    // keeps locked ends the engine within 5 s; the sale stays pending.
    void stoppingWhileARowIsLockedEndsWithinFiveSeconds() {
        Store s(1);
        PosLock lock(*s.db, "update vendas set CLIENTENOME = CLIENTENOME where NUM_FAT = 101");
        s.start();
        QTRY_VERIFY_WITH_TIMEOUT(!s.web.requestsTo(kSalesRoute).empty(), 20000);
        QElapsedTimer took;
        took.start();
        s.e.window->close();
        QVERIFY(s.e.engine->stop());
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        lock.release();
        QCOMPARE(s.pending(), 1);
    }
};

int main(int argc, char** argv) {
    TarnvikApplication app(argc, argv);
    EngineWindowTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "engine_window_test.moc"
