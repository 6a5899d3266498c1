// The installed program, started as a store PC starts it: from its own folder
// with configPDV.txt beside it, nobody at the keyboard.
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include "support/frozen_link.h"
#include "support/settings_file.h"
#include "support/test_database.h"
#include "web/json_value.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Acknowledges every sale and withdrawal it is sent, as the franchise does.
void acknowledgeEverything(FakeWebService& web) {
    web.setAnswer("/", {200, {}, "text/plain"});
    web.setHandler("/delphi/vendaspdv/", [](const RecordedRequest& r) {
        JsonValue ack = JsonValue::array();
        if (auto doc = JsonValue::parse(r.body); doc && doc->isArray())
            for (const JsonValue& sale : doc->elements()) {
                const QString numFat = sale.member("num_fat").valueText();
                JsonValue item = JsonValue::object();
                item.add("num_fat", JsonValue::string(numFat));
                item.add("num_fat_web", JsonValue::number(QString::number(5000 + numFat.toInt())));
                ack.append(std::move(item));
            }
        JsonValue answer = JsonValue::object();
        answer.add("vendas_recebidas", std::move(ack));
        return ScriptedAnswer{201, answer.serialize()};
    });
    web.setHandler("/delphi/sangriaspdv/", [](const RecordedRequest& r) {
        JsonValue ack = JsonValue::array();
        if (auto doc = JsonValue::parse(r.body); doc && doc->isArray())
            for (const JsonValue& w : doc->elements()) {
                JsonValue item = JsonValue::object();
                item.add("id", JsonValue::string(w.member("id").valueText()));
                ack.append(std::move(item));
            }
        JsonValue answer = JsonValue::object();
        answer.add("sangrias_recebidas", std::move(ack));
        return ScriptedAnswer{200, answer.serialize()};
    });
}

struct Installed {
    QTemporaryDir dir;
    QString db;
    Installed() {
        QFile::copy(QStringLiteral(TARNVIK_PROGRAM), dir.filePath("tarnvik"));
        QFile(dir.filePath("tarnvik"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        db = createEmbeddedDatabase(dir.path());
    }
    void configure(const QString& url, const QString& server = {}) {
        SettingsFile settings;
        settings.server = server;
        settings.base = db;
        settings.url = url;
        settings.franquia = QStringLiteral("KOVRA");
        settings.writeTo(dir.path());
    }
    // Runs a command of the program to its end: exit code and what it printed.
    std::pair<int, QString> run(const QStringList& args) {
        auto p = start(args);
        if (!p->waitForFinished(60000))
            return {-1, QStringLiteral("did not finish")};
        return {p->exitCode(), QString::fromUtf8(p->readAllStandardOutput())};
    }
    std::unique_ptr<QProcess> start(const QStringList& args = {},
                                    const QProcessEnvironment& extra = {}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARNVIK_LOCK_DIR", dir.path());
        env.insert("TARNVIK_DB_PASSWORD", serverPassword());
        env.insert("TARNVIK_ADMIN_PASSWORD", "not-used-here");
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        // Its state for monitoring stays in the test's folder, never in an
        // installed package's /var/lib/tarnvik/metrics.
        if (!extra.contains("TARNVIK_METRICS_DIR"))
            env.insert("TARNVIK_METRICS_DIR", dir.filePath("metrics"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        p->start(dir.filePath("tarnvik"), args);
        p->waitForStarted();
        return p;
    }
    // The notes of the persistent log ("---- "), or its Progress log lines
    // ("log  "), without their time-stamps.
    QStringList logNotes(const QString& kind = QStringLiteral("---- ")) const {
        QFile f(dir.filePath("state/tarnvik/tarnvik.log"));
        QStringList notes;
        if (!f.open(QIODevice::ReadOnly))
            return notes;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
            if (line.mid(24, 5) == kind)
                notes << line.mid(29);
        return notes;
    }
};

bool stopsOnSigterm(QProcess& p) {
    ::kill(pid_t(p.processId()), SIGTERM);
    const bool ended = p.waitForFinished(10000);
    const bool clean = ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!clean) // what the program said is the only clue to an end that went wrong
        qWarning("SIGTERM: %s, exit code %d; the program said:\n%s",
                 ended ? "ended" : "still running", p.exitCode(),
                 p.readAllStandardError().right(4000).constData());
    return clean;
}

// One figure of the metrics file the program wrote in `folder`; -1 when the
// file or the figure is not there.
double metricIn(const QString& folder, const QString& name) {
    QFile file(QDir(folder).filePath("tarnvik.prom"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(name.toUtf8() + ' '))
            return line.mid(name.size() + 1).toDouble();
    return -1;
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void sendsAndMarksEverythingUnattendedAndRunsOnce() {
        FakeWebService web;
        acknowledgeEverything(web);
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            for (int i = 1; i <= 5; ++i)
                seed.exec(
                    QString(
                        "insert into vendas (NUM_FAT, DATA, OPERADORID, TOTALPAGAR, SINCRONIZA) "
                        "values (%1, '2026-12-14', 1, %1.5, 0)")
                        .arg(i));
            seed.exec(
                "insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, QTDE, PVENDA, TOTALPAGAR) "
                "values (1, 10, 'FEIJÃO', 2, 7.5, 15)");
            for (int i = 1; i <= 3; ++i)
                seed.exec(QString("insert into sangria (ID, DATA, HORA, VALOR, SINCRONIZA) "
                                  "values (%1, '2026-12-14', '10:00:00', 100, 0)")
                              .arg(i));
        }
        app.configure(web.baseUrl());

        auto first = app.start();
        QTRY_VERIFY_WITH_TIMEOUT(web.requestsTo("/delphi/vendaspdv/").size() >= 5, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!web.requestsTo("/delphi/sangriaspdv/").empty(), 20000);

        // A second copy on the same machine is refused and leaves everything alone.
        auto second = app.start();
        QByteArray refusal;
        QTRY_VERIFY_WITH_TIMEOUT(
            (refusal += second->readAllStandardError()).contains("O programa já está em execução."),
            10000);
        second->kill();
        second->waitForFinished();
        QCOMPARE(first->state(), QProcess::Running);

        QVERIFY(stopsOnSigterm(*first));
        {
            SqlSeeder check(app.db);
            QCOMPARE(check.scalar("select count(*) from vendas where sincroniza = 1").toInt(), 5);
            QCOMPARE(check.scalar("select sum(num_fat_web) from vendas").toInt(), 5 * 5000 + 15);
            QCOMPARE(check.scalar("select count(*) from sangria where sincroniza = 1").toInt(), 3);
        }
        QCOMPARE(web.requestsTo("/delphi/vendaspdv/").size(), std::size_t(5)); // each sale once

        // The guard went with the first copy: the next one starts normally.
        auto third = app.start();
        QTest::qWait(1500);
        QCOMPARE(third->state(), QProcess::Running);
        QVERIFY(!third->readAllStandardError().contains("O programa j"));
        QVERIFY(stopsOnSigterm(*third));
    }

    // Whatever holds the lock's name, the start says at once why it does not
    // run: a FIFO there used to hold it (before any window) for good.
    void aLockThatCannotBeTakenIsSaidAtOnce_data() {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("a FIFO at the lock's name") << true << QByteArray("não é um arquivo comum");
        QTest::newRow("another process holds it") << false << QByteArray("já está em execução");
    }
    void aLockThatCannotBeTakenIsSaidAtOnce() {
        QFETCH(bool, fifo);
        QFETCH(QByteArray, said);
        Installed app;
        const QByteArray lock =
            QFile::encodeName(app.dir.filePath("tarnvik-Global-MyAppMutex.lock"));
        int holder = -1;
        if (fifo) {
            QCOMPARE(::mkfifo(lock.constData(), 0666), 0);
        } else {
            holder = ::open(lock.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        QElapsedTimer t;
        t.start();
        auto p = app.start();
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p->readAllStandardError()).contains(said), 1000);
        qInfo("said after %lld ms", t.elapsed());
        p->kill(); // the warning box waits for a click
        p->waitForFinished();
        // Without a window the refusal is an exit status the unit does not
        // restart (packaging/tarnvik.service, RestartPreventExitStatus=3).
        QCOMPARE(app.run({"--headless"}).first, 3);
        if (holder >= 0)
            ::close(holder);
    }

    // Neither a qt.conf nor plugin folders beside the program (which is also
    // the working folder here) are read; the files go to the data folder.
    void nothingBesideTheProgramIsReadAsConfigurationOrCode() {
        ClosedPort down;
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            seed.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (1, '2026-12-14', 0)");
        }
        app.configure(down.url());
        const QDir dir(app.dir.path());
        for (const char* folder : {"planted/platforms", "platforms", "sqldrivers", "imageformats"})
            QVERIFY(dir.mkpath(folder));
        {
            QFile conf(dir.filePath("qt.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[Paths]\nPrefix=" + QFile::encodeName(dir.path()) +
                       "/planted\nPlugins=" + QFile::encodeName(dir.path()) + "/planted\n");
        }
        QVERIFY(dir.mkdir("data"));
        QProcessEnvironment debug;
        debug.insert("QT_DEBUG_PLUGINS", "1");
        auto p = app.start({"--data-dir", dir.filePath("data")}, debug);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("data/log_internet.txt")), 20000);
        QVERIFY(!QFile::exists(dir.filePath("log_internet.txt")));
        QCOMPARE(p->state(), QProcess::Running); // the platform plugin came from Qt's own
        QVERIFY(stopsOnSigterm(*p));
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        QVERIFY2(err.contains("checking directory path"), "no plugin search was reported");
        for (const QString& line : err.split('\n'))
            QVERIFY2(!(line.contains("checking directory path") && line.contains(dir.path())),
                     qPrintable(line));
    }

    // SIGTERM while a sales request hangs on a silent service: the request
    // gives up at once and the program ends within a few seconds (the
    // blocking call used to keep it for the whole time-out).
    void sigtermDuringAHangingRequest() {
        FakeWebService web;
        acknowledgeEverything(web);
        ScriptedAnswer silent{200, "{}"};
        silent.delayMs = 15000;
        web.setAnswer("/delphi/vendaspdv/", silent);
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            seed.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (1, '2026-12-14', 0)");
        }
        app.configure(web.baseUrl());
        auto p = app.start();
        QTRY_VERIFY_WITH_TIMEOUT(!web.requestsTo("/delphi/vendaspdv/").empty(), 20000);
        QElapsedTimer t;
        t.start();
        QVERIFY(stopsOnSigterm(*p));
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        SqlSeeder check(app.db);
        QCOMPARE(check.scalar("select sincroniza from vendas where num_fat = 1").toInt(), 0);
    }

    // The store's server PC hangs during a pass (its Firebird neither answers
    // nor closes the connection): SIGTERM still ends the program within 5 s,
    // says in the log what it left behind, and gives the lock back, so the
    // next start sends at once. The read that waited was abandoned, nothing
    // of it committed.
    void sigtermWhileTheDatabaseLinkHangs_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("window") << QStringList{};
        QTest::newRow("headless") << QStringList{"--headless"};
    }
    void sigtermWhileTheDatabaseLinkHangs() {
        QFETCH(QStringList, args);
        FakeWebService web;
        acknowledgeEverything(web);
        FrozenLink link;
        Installed app;
        app.db = createServerDatabase(app.dir.path());
        SqlSeeder seed(serverHost() + QLatin1Char(':') + app.db);
        seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
        seed.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (1, '2026-12-14', 0)");
        app.configure(web.baseUrl(), link.server());
        const auto synced = [&](int numFat) {
            return seed.scalar(
                           QString("select sincroniza from vendas where num_fat = %1").arg(numFat))
                       .toInt() == 1;
        };

        auto p = app.start(args);
        QTRY_VERIFY_WITH_TIMEOUT(synced(1), 30000);
        link.freeze();
        seed.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (2, '2026-12-14', 0)");
        QTest::qWait(2500); // the next pass now waits on the link
        QCOMPARE(web.requestsTo("/delphi/vendaspdv/").size(), std::size_t(1));

        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(15000));
        const qint64 took = t.elapsed();
        qInfo("ended %lld ms after SIGTERM", took);
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 4);
        const QStringList notes = app.logNotes();
        QVERIFY2(notes.contains("O motor não terminou a tempo"), qPrintable(notes.join('\n')));
        QVERIFY2(notes.last() == "Tarnvik encerrado à força (código de saída 4)",
                 qPrintable(notes.join('\n')));
        QVERIFY(!notes.contains("Tarnvik encerrado"));
        QVERIFY(!synced(2));

        // The link comes back; a new start is not refused and sends at once.
        link.thaw();
        auto next = app.start(args);
        QTRY_VERIFY_WITH_TIMEOUT(synced(2), 30000);
        QVERIFY(!next->readAllStandardError().contains("O programa j"));
        QVERIFY(stopsOnSigterm(*next));
        QCOMPARE(app.logNotes().last(), QStringLiteral("Tarnvik encerrado"));
        QCOMPARE(web.requestsTo("/delphi/vendaspdv/").size(), std::size_t(2)); // each sale once
    }

    // The countdown's receive run on a server terminal attached through the
    // relay, the link frozen inside the clients' writes: the metrics file
    // says within seconds that the database does not answer and keeps being
    // rewritten, the list's attachment is abandoned at 30 s (the rows before
    // kept, the run's error lines in the persistent log), and the agent
    // says it is connected again once the link thaws.
    void aReceiveRunOnAFrozenLinkIsShownAndAbandoned() {
        FakeWebService web;
        acknowledgeEverything(web);
        constexpr int kClients = 40000;
        QByteArray clients = "{\"retorno\":true,\"qtde\":40000,\"dados\":[";
        for (int id = 1; id <= kClients; ++id) {
            if (id > 1)
                clients += ',';
            clients +=
                "{\"cliente_id\":" + QByteArray::number(id) +
                ",\"cliente_nome\":\"CLIENTE\",\"cliente_cpf_cnpj\":\"1\","
                "\"cliente_credito_liberado\":\"1.5\",\"cliente_ativo\":1,\"rg\":\"1\","
                "\"apelido\":\"A\",\"dt_nascimento\":\"15/03/1990\",\"telefone\":\"1\","
                "\"email\":\"a@b.c\",\"uf\":\"SP\",\"ibge\":\"1\",\"bairro\":\"B\","
                "\"xmunicipio\":\"M\",\"cep\":\"1\",\"logradouro\":\"R\","
                "\"dt_cadastro\":\"2023-10-05 14:30:00\",\"dt_altera\":\"2024-01-02 08:00:00\"}";
        }
        web.setAnswer("/delphi/getclientes", {200, clients + "]}"});
        web.setAnswer("/delphi/getprodutospdvquelmaris", {200, R"({"retorno":false})"});
        FrozenLink link;
        Installed app;
        app.db = createServerDatabase(app.dir.path());
        SqlSeeder seed(serverHost() + QLatin1Char(':') + app.db);
        seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
        app.configure(web.baseUrl(), link.server());
        const QString metrics = app.dir.filePath("metrics");
        const auto stored = [&] { return seed.scalar("select count(*) from clientes").toInt(); };

        auto p = app.start({"--headless"});
        QTRY_VERIFY_WITH_TIMEOUT(metricIn(metrics, "tarnvik_database_connected") == 1, 30000);
        // The countdown's first end, 179 s after the start.
        QTRY_VERIFY_WITH_TIMEOUT(stored() > 0, 220000);
        link.freeze();
        QElapsedTimer frozen;
        frozen.start();
        QTRY_VERIFY_WITH_TIMEOUT(metricIn(metrics, "tarnvik_database_wait_seconds") >= 5, 10000);
        QCOMPARE(metricIn(metrics, "tarnvik_database_connected"), 0.0);
        const double writtenAt = metricIn(metrics, "tarnvik_metrics_updated_timestamp_seconds");
        QTRY_VERIFY_WITH_TIMEOUT(
            metricIn(metrics, "tarnvik_metrics_updated_timestamp_seconds") > writtenAt, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            app.logNotes("log  ").contains("Erro ao Receber dados do Servidor..."), 45000);
        qInfo("the list was abandoned %lld s after the freeze", frozen.elapsed() / 1000);
        QVERIFY2(frozen.elapsed() >= 29000, qPrintable(QString::number(frozen.elapsed())));
        const int kept = stored();
        QVERIFY2(kept > 0 && kept < kClients, qPrintable(QString::number(kept)));

        link.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(metricIn(metrics, "tarnvik_database_connected"), 1.0, 40000);
        QCOMPARE(metricIn(metrics, "tarnvik_database_wait_seconds"), 0.0);
        QVERIFY(stopsOnSigterm(*p));
    }

    // tarnvik --check is a command, not a second agent: no window, no lock
    // taken or refused, nothing changed; beside the running agent it still
    // answers.
    void checkCommandBesideTheAgent() {
        FakeWebService web;
        acknowledgeEverything(web);
        Installed app;

        auto [code, out] = app.run({"--check"});
        QCOMPARE(code, 1);
        QVERIFY2(out.startsWith("FALHA  configuração: Arquivo não existe: "), qPrintable(out));
        QCOMPARE(out.count('\n'), 1);

        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            seed.exec("insert into vendas (NUM_FAT, DATA, HORARIO, OPERADORID, TOTALPAGAR, "
                      "SINCRONIZA) values (1, current_date, '00:00:00', 1, 9.5, 0)");
        }
        app.configure(web.baseUrl());
        std::tie(code, out) = app.run({"--check"});
        QCOMPARE(code, 0);
        const QStringList lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), 6);
        for (const QString& line : lines)
            QVERIFY2(line.startsWith("OK     "), qPrintable(out));
        QVERIFY2(lines[5].startsWith("OK     pendências: Pendentes: 1 venda, 0 sangrias"),
                 qPrintable(out));
        QVERIFY(web.requestsTo("/delphi/vendaspdv/").empty()); // a check sends nothing
        QVERIFY(!QFile::exists(app.dir.filePath("log_internet.txt")));

        std::tie(code, out) = app.run({"--version"});
        QCOMPARE(code, 0);
        QCOMPARE(out, QString("tarnvik " TARNVIK_VERSION "\n"));
        std::tie(code, out) = app.run({"--help"});
        QCOMPARE(code, 0);
        QVERIFY(out.startsWith("Uso: tarnvik [--check | --status [--json] | --version | --help]"));

        auto agent = app.start();
        QTRY_VERIFY_WITH_TIMEOUT(!web.requestsTo("/delphi/vendaspdv/").empty(), 20000);
        std::tie(code, out) = app.run({"--check"});
        QVERIFY2(!out.contains("já está em execução"), qPrintable(out));
        QCOMPARE(code, 0);
        // The embedded engine gives the file to the agent alone.
        QVERIFY2(out.contains("PULADO banco de dados: ") && out.contains("Tarnvik em execução"),
                 qPrintable(out));
        QCOMPARE(agent->state(), QProcess::Running);
        QVERIFY(stopsOnSigterm(*agent));
    }

    // A sale the service refuses at every pass must not hold back the
    // downloads: the countdown keeps counting through the failing passes and
    // the receive run comes at its end, 179 seconds after the start.
    void receiveRunComesWhileASaleKeepsFailing() {
        FakeWebService web;
        acknowledgeEverything(web);
        web.setAnswer("/delphi/vendaspdv/", {404, "Not Found", "text/plain"});
        web.setAnswer("/delphi/getprodutospdvquelmaris", {200, R"({"retorno":false})"});
        web.setAnswer("/delphi/getclientes", {200, R"({"retorno":false})"});
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            seed.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (1, '2026-12-14', 0)");
        }
        app.configure(web.baseUrl());
        QElapsedTimer t;
        t.start();
        auto p = app.start();
        QTRY_VERIFY_WITH_TIMEOUT(!web.requestsTo("/delphi/getprodutospdvquelmaris").empty(),
                                 200000);
        qInfo("receive run after %lld s; %zu failed sales requests meanwhile", t.elapsed() / 1000,
              web.requestsTo("/delphi/vendaspdv/").size());
        QVERIFY(web.requestsTo("/delphi/vendaspdv/").size() > 100);
        QVERIFY(stopsOnSigterm(*p));
        SqlSeeder check(app.db);
        QCOMPARE(check.scalar("select sincroniza from vendas where num_fat = 1").toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "program_test.moc"
