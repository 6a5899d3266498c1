// The installed program with its metrics folder, and node_exporter's textfile
// collector reading it through a link, as the package wires them: a scrape
// shows what the store is living through.
#include "data/version.h"
#include "metrics/atomic_file.h"
#include "metrics/metrics_text.h"
#include "support/fake_web_service.h"
#include "support/settings_file.h"
#include "support/test_database.h"
#include "web/json_value.h"
#include "web/web_channel.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <cmath>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Runs the real agent beside a real node_exporter and checks what a scrape and the status command
// report as the sales service fails and recovers, the database goes down and the agent stops.
// Store builds the folder, database, fake service and settings that both processes use, and Child
// ends each process. Figures go from the seeded database through the agent into its metrics file,
// through a link to the exporter, and back as the map scrape() returns; status() reads the same
// state without the exporter. The stages of the one test run in a fixed order, each starting from
// the state the one before left.
const QString kNodeExporter = QStringLiteral("/usr/bin/prometheus-node-exporter");
const QString kSales = QStringLiteral("/delphi/vendaspdv/");

// A loopback port nobody listens on right now.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port asked for is 0 and bind lets the kernel pick a free one;
    // getsockname then reads back which, in network byte order.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Answers the sales route with one item for each sale in the body: sales 1 and 2 give two items,
// both with num_fat_web 9001. A body that is not a JSON array gets an empty list, still with
// status 201.
ScriptedAnswer acknowledgeSale(const RecordedRequest& r) {
    JsonValue ack = JsonValue::array();
    if (auto doc = JsonValue::parse(r.body); doc && doc->isArray())
        for (const JsonValue& sale : doc->elements()) {
            JsonValue item = JsonValue::object();
            item.add("num_fat", JsonValue::string(sale.member("num_fat").valueText()));
            item.add("num_fat_web", JsonValue::string("9001"));
            ack.append(std::move(item));
        }
    JsonValue answer = JsonValue::object();
    answer.add("vendas_recebidas", std::move(ack));
    return ScriptedAnswer{201, answer.serialize()};
}

// A process of the test, stopped (SIGTERM, then SIGKILL) whatever happens.
struct Child {
    QProcess p;
    ~Child() {
        // Without a running process processId() is 0, and kill(0, ...) would signal the test's own
        // process group.
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
        }
    }
};

// dir is declared first and so destroyed last: the folder outlives the other members and the body
// of the destructor.
struct Store {
    QTemporaryDir dir;
    QString dbPath, remote, metricsDir, textfileDir;
    FakeWebService web;
    int exporterPort = freePort();

    Store() {
        QFile::copy(QStringLiteral(TARNVIK_PROGRAM), dir.filePath("tarnvik"));
        QFile(dir.filePath("tarnvik"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        dbPath = createServerDatabase(dir.path());
        // The host:path form sends SqlSeeder and gfix through the database server instead of
        // opening the file directly.
        remote = serverHost() + QLatin1Char(':') + dbPath;
        metricsDir = dir.filePath("metrics");
        textfileDir = dir.filePath("node-exporter");
        // Only the exporter's folder is made here. The link made next may dangle, as it holds a
        // path and not a file: it works once the metrics file appears, and still does after that
        // file is replaced by a rename.
        QDir().mkpath(textfileDir);
        // What the package's postinst puts in node_exporter's folder.
        QFile::link(QDir(metricsDir).filePath(kMetricsFileName),
                    QDir(textfileDir).filePath(kMetricsFileName));
        SettingsFile settings;
        settings.server = serverHost();
        settings.base = dbPath;
        settings.url = web.baseUrl();
        settings.franquia = QStringLiteral("KOVRA");
        settings.writeTo(dir.path());
    }
    // The test leaves the database shut down, and a failed check can leave the test at any stage,
    // so it is brought back online here. The result is ignored.
    ~Store() { gfix({"-online"}); }

    // Shared by the agent and the status command: both must get the same TARNVIK_METRICS_DIR, or
    // status would not read what this agent writes.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARNVIK_LOCK_DIR", dir.path());
        env.insert("TARNVIK_DB_PASSWORD", serverPassword());
        env.insert("TARNVIK_ADMIN_PASSWORD", "not-used-here");
        env.insert("TARNVIK_METRICS_DIR", metricsDir);
        return env;
    }
    void startAgent(Child& agent) const {
        agent.p.setProcessEnvironment(environment());
        agent.p.setWorkingDirectory(dir.path());
        agent.p.start(dir.filePath("tarnvik"), {});
        // QVERIFY leaves the function with a bare return, so a method that uses it must return
        // void.
        QVERIFY(agent.p.waitForStarted());
    }
    void startExporter(Child& exporter) const {
        // The exporter's warnings go to the test's own stderr, where they show beside a failure.
        exporter.p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        exporter.p.start(kNodeExporter,
                         {"--collector.disable-defaults", "--collector.textfile",
                          "--collector.textfile.directory=" + textfileDir, "--log.level=warn",
                          QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(exporterPort)});
        QVERIFY(exporter.p.waitForStarted());
    }
    // `tarnvik --status [--json]`: exit code and output.
    std::pair<int, QString> status(const QStringList& args) const {
        // On a time-out the destructor of this local QProcess kills the command, so no status run
        // outlives the call. The -1 returned then is no exit code a program can give.
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(dir.path());
        p.start(dir.filePath("tarnvik"), QStringList{"--status"} + args);
        if (!p.waitForFinished(30000))
            return {-1, QStringLiteral("did not finish")};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
    }
    // What Prometheus would scrape; empty until node_exporter answers.
    QMap<QString, MetricSample> scrape() const {
        // A refused connection, a time-out or a status other than 200 ends as an empty map, so the
        // polling loops just ask again while the exporter starts.
        try {
            const HttpAnswer a =
                fetchGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(exporterPort), 1000,
                         5000, qint64(8) * 1024 * 1024);
            return a.status == 200 ? parseMetrics(a.body) : QMap<QString, MetricSample>();
        } catch (const std::exception&) {
            return {};
        }
    }
    // The database shut down or brought back by the server's own tool.
    bool gfix(const QStringList& mode) const {
        QProcess p;
        p.start("gfix",
                mode + QStringList{"-user", "SYSDBA", "-password", serverPassword(), remote});
        // waitForFinished is also false when gfix could not be started, so true means it ran and
        // succeeded.
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }
};

double value(const QMap<QString, MetricSample>& m, const char* name) {
    // A missing metric reads as -1, not 0, so a poll that waits for 0 or for at least 2 cannot
    // pass on an empty scrape.
    return m.value(QLatin1String(name), MetricSample{{}, -1}).value;
}

} // namespace

class MetricsProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void scrapedStateFollowsTheStore() {
        if (!QFile::exists(kNodeExporter))
            QSKIP("prometheus-node-exporter is not installed");
        Store store;
        store.web.setAnswer("/", {200, {}, "text/plain"});
        store.web.setAnswer("/delphi/sangriaspdv/", answer(200, R"({"sangrias_recebidas":[]})"));
        // Only the sales route fails; the other two answer 200. That is how the service can be
        // reachable while the last failure is http_status.
        store.web.setAnswer(kSales, {500, "Internal Server Error", "text/plain"});
        store.web.setClockSkewSeconds(-600); // the service's clock 10 min behind this PC's
        {
            SqlSeeder seed(store.remote);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'KOVRA', 1, 1)");
            // 30 hours old whatever the time of day the test runs at: "a day
            // old and more", and under two days.
            const QDateTime recorded = QDateTime::currentDateTime().addSecs(-30 * 3600);
            // arg(i) fills %1, then the two-string arg fills %2 and %3 in one go. SINCRONIZA 0
            // leaves both sales pending.
            for (int i = 1; i <= 2; ++i)
                seed.exec(QString("insert into vendas (NUM_FAT, DATA, HORARIO, OPERADORID, "
                                  "TOTALPAGAR, SINCRONIZA) values (%1, '%2', '%3', 1, 9.5, 0)")
                              .arg(i)
                              .arg(recorded.date().toString(Qt::ISODate),
                                   recorded.time().toString(QStringLiteral("HH:mm:ss"))));
        }
        // Taken before either process starts, in whole seconds rounded down, so any time the agent
        // records later is at least this.
        const qint64 started = QDateTime::currentSecsSinceEpoch();
        // Declared after store and so destroyed before it: on any return, even from a failed
        // check, both processes end before the database is brought online and the folder removed.
        Child agent, exporter;
        store.startAgent(agent);
        store.startExporter(exporter);

        // The service fails every sale: both pending, a day old and more,
        // the failure's kind named, the service itself reachable.
        QMap<QString, MetricSample> m;
        // The comma expression scrapes anew at each poll and keeps the result in m, so the checks
        // below all look at the one scrape that met the condition.
        QTRY_VERIFY_WITH_TIMEOUT((m = store.scrape(), value(m, "tarnvik_sales_failed_total") >= 2),
                                 30000);
        QCOMPARE(value(m, "tarnvik_pending_sales"), 2.0);
        // 30 hours are 108000 seconds, over the 86400 of a day.
        QVERIFY(value(m, "tarnvik_oldest_pending_sale_age_seconds") > 24 * 3600);
        QCOMPARE(m.value("tarnvik_service_reachable").labels.value("last_failure"), "http_status");
        QCOMPARE(value(m, "tarnvik_service_reachable"), 1.0);
        QVERIFY(value(m, "tarnvik_consecutive_failing_passes") >= 1);
        QCOMPARE(value(m, "tarnvik_database_connected"), 1.0);
        QCOMPARE(value(m, "tarnvik_last_acknowledged_sale_timestamp_seconds"), 0.0);
        // With no sale acknowledged yet there is no rate to estimate from, and the figure is
        // infinite rather than 0.
        QVERIFY(std::isinf(value(m, "tarnvik_backlog_drain_estimate_seconds")));
        // The sign turns round: a service 600 seconds behind shows as +600, this computer being
        // ahead. The 5 seconds allow for delays on the way.
        QVERIFY(qAbs(value(m, "tarnvik_clock_offset_seconds") - 600) <= 5);
        QCOMPARE(m.value("tarnvik_info").labels.value("branch_id"), "7");
        QCOMPARE(m.value("tarnvik_info").labels.value("franchise"), "KOVRA");
        // Which release this store runs, as the package numbers it.
        QCOMPARE(m.value("tarnvik_info").labels.value("version"), programVersion());
        QCOMPARE(m.value("tarnvik_info").labels.value("release"), programRelease());
        QCOMPARE(value(m, "tarnvik_receive_enabled"), 1.0);
        QCOMPARE(value(m, "node_textfile_scrape_error"), 0.0);
        QVERIFY(value(m, "node_textfile_mtime_seconds") >= double(started));

        // --status beside the running agent: no lock asked for, the same facts.
        auto [code, out] = store.status({});
        QCOMPARE(code, 0);
        QVERIFY2(out.contains("Vendas pendentes: 2, a mais antiga há 1 d"), qPrintable(out));
        QVERIFY2(out.contains("Relógio deste computador 10 min adiantado"), qPrintable(out));
        QVERIFY2(!out.contains("ATENÇÃO"), qPrintable(out));
        QVERIFY2(out.contains("Versão: " + programVersionAndRelease() + ", terminal 1, filial 7"),
                 qPrintable(out));
        std::tie(code, out) = store.status({"--json"});
        QCOMPARE(code, 0);
        const QJsonObject json = QJsonDocument::fromJson(out.toUtf8()).object();
        QCOMPARE(json.value("release").toString(), programRelease());
        QCOMPARE(json.value("pending_sales").toInt(), 2);
        QCOMPARE(json.value("last_failure").toString(), "http_status");
        // The default is true, so a missing key fails the check instead of passing as false.
        QCOMPARE(json.value("stale").toBool(true), false);
        QCOMPARE(agent.p.state(), QProcess::Running);

        // The service comes back: the sales go and their time shows.
        store.web.setClockSkewSeconds(0);
        store.web.setHandler(kSales, acknowledgeSale);
        QTRY_VERIFY_WITH_TIMEOUT((m = store.scrape(), value(m, "tarnvik_pending_sales") == 0),
                                 30000);
        // Exactly 2: each sale is counted as acknowledged once, and the failed attempts before do
        // not add to it.
        QCOMPARE(value(m, "tarnvik_sales_acknowledged_total"), 2.0);
        QVERIFY(value(m, "tarnvik_last_acknowledged_sale_timestamp_seconds") >= double(started));
        QCOMPARE(value(m, "tarnvik_oldest_pending_sale_age_seconds"), 0.0);
        QCOMPARE(value(m, "tarnvik_consecutive_failing_passes"), 0.0);
        QVERIFY(qAbs(value(m, "tarnvik_clock_offset_seconds")) <= 5);

        // The database server shuts the database down under the agent.
        QVERIFY(store.gfix({"-shut", "full", "-force", "0"}));
        // The figure must be present and 0, as a missing one reads -1: the agent has to go on
        // writing its file without a database.
        QTRY_VERIFY_WITH_TIMEOUT((m = store.scrape(), value(m, "tarnvik_database_connected") == 0),
                                 30000);
        QCOMPARE(agent.p.state(), QProcess::Running);

        // Stopped, the agent's last state is still there, and soon stale.
        ::kill(pid_t(agent.p.processId()), SIGTERM);
        QVERIFY(agent.p.waitForFinished(10000));
        std::tie(code, out) = store.status({});
        // The file left behind is only seconds old, so the command still succeeds with no agent
        // running.
        QCOMPARE(code, 0);
        QVERIFY2(out.contains("Banco de dados: desconectado"), qPrintable(out));

        // Ten minutes later nobody has rewritten it: the agent is not running.
        SyncStats old;
        // The file is written now but carries a time 600 seconds back, so the age must be judged
        // by the time inside it and not by the file's own. An empty string means the replacement
        // succeeded.
        QCOMPARE(
            replaceFileAtomically(store.metricsDir, kMetricsFileName,
                                  renderMetrics(old, QDateTime::currentDateTime().addSecs(-600))),
            QString());
        std::tie(code, out) = store.status({});
        QCOMPARE(code, 1);
        QVERIFY2(out.contains("ATENÇÃO: estado antigo"), qPrintable(out));
        std::tie(code, out) = store.status({"--json"});
        QCOMPARE(code, 1);
        QCOMPARE(QJsonDocument::fromJson(out.toUtf8()).object().value("stale").toBool(), true);
        // With no file at all the exit code is 1 as for an old state, and only the text tells the
        // two apart.
        QDir(store.metricsDir).removeRecursively();
        std::tie(code, out) = store.status({});
        QCOMPARE(code, 1);
        QVERIFY2(out.startsWith("Estado do Tarnvik não disponível"), qPrintable(out));
    }
};

// A main with no GUI application, so the test itself needs no display; the moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MetricsProgramTest)
#include "metrics_program_test.moc"
