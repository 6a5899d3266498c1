// The installed program, started as a store PC starts it: from its own folder
// with configPDV.txt beside it, nobody at the keyboard.
#include "data/version.h"
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include "support/frozen_link.h"
#include "support/settings_file.h"
#include "support/test_database.h"
#include "web/json_value.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The numbers of the sales a request to the sales route carries.
QList<int> salesIn(const RecordedRequest& r) {
    QList<int> numbers;
    if (auto doc = JsonValue::parse(r.body); doc && doc->isArray())
        for (const JsonValue& sale : doc->elements())
            numbers << sale.member("num_fat").valueText().toInt();
    return numbers;
}

// The franchise's answer to a sales request: each sale in it acknowledged,
// `delayMs` after the request.
ScriptedAnswer salesAcknowledged(const RecordedRequest& r, int delayMs = 0) {
    JsonValue ack = JsonValue::array();
    for (int numFat : salesIn(r)) {
        JsonValue item = JsonValue::object();
        item.add("num_fat", JsonValue::string(QString::number(numFat)));
        item.add("num_fat_web", JsonValue::number(QString::number(5000 + numFat)));
        ack.append(std::move(item));
    }
    JsonValue answer = JsonValue::object();
    answer.add("vendas_recebidas", std::move(ack));
    ScriptedAnswer scripted{201, answer.serialize()};
    scripted.delayMs = delayMs;
    return scripted;
}

// Acknowledges every sale and withdrawal it is sent, as the franchise does.
void acknowledgeEverything(FakeWebService& web) {
    web.setAnswer("/", {200, {}, "text/plain"});
    web.setHandler("/delphi/vendaspdv/",
                   [](const RecordedRequest& r) { return salesAcknowledged(r); });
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
    // `output`, when given, takes what it prints on both streams (appended),
    // as the journal takes a unit's.
    std::unique_ptr<QProcess> start(const QStringList& args = {},
                                    const QProcessEnvironment& extra = {},
                                    const QString& output = {}) {
        auto p = std::make_unique<QProcess>();
        if (!output.isEmpty()) {
            p->setStandardOutputFile(output, QIODevice::Append);
            p->setStandardErrorFile(output, QIODevice::Append);
        }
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
    // A command run as a technician runs it on a PC with no desktop: no
    // display of any kind. Its status (-1: it did not end), what it printed
    // and what it complained.
    std::tuple<int, QByteArray, QByteArray> runWithoutDisplay(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        QDir(dir.path()).mkpath("lock");
        env.insert("TARNVIK_LOCK_DIR", dir.filePath("lock"));
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        env.insert("TARNVIK_METRICS_DIR", dir.filePath("metrics"));
        env.insert("TARNVIK_DB_PASSWORD", serverPassword());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(dir.filePath("tarnvik"), args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return {-1, p.readAllStandardOutput(), p.readAllStandardError()};
        }
        const int status =
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128 + p.exitCode();
        return {status, p.readAllStandardOutput(), p.readAllStandardError()};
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

// Whether process `pid` runs the file now at `path` (not a deleted one).
bool runsFileAt(qint64 pid, const QString& path) {
    const QByteArray exe = "/proc/" + QByteArray::number(pid) + "/exe";
    char link[4096];
    const ssize_t n = ::readlink(exe.constData(), link, sizeof link);
    struct stat running {
    }, installed{};
    return n > 0 && QByteArray(link, n) == QFile::encodeName(path) &&
           ::stat(exe.constData(), &running) == 0 &&
           ::stat(QFile::encodeName(path).constData(), &installed) == 0 &&
           running.st_dev == installed.st_dev && running.st_ino == installed.st_ino;
}

// The rows of a test run once with the window and once headless.
void withAndWithoutWindow() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("window") << QStringList{};
    QTest::newRow("headless") << QStringList{"--headless"};
}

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
    void sigtermWhileTheDatabaseLinkHangs_data() { withAndWithoutWindow(); }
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
        QCOMPARE(out, "tarnvik " + programVersionAndRelease() + "\n");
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

    // The command line as a technician types it on a PC with no desktop:
    // the answers that need no agent come without a display, and a word the
    // program does not know starts nothing (it used to start the agent, and
    // -v aborted for want of a display).
    void commandLineWithoutADisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        const QByteArray version = "tarnvik " + programVersionAndRelease().toUtf8() + "\n";
        const QByteArray usage = "Uso: tarnvik [--check | --status [--json] | --version | --help]";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
        QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QByteArray();
        QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QByteArray();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QByteArray();
        QTest::newRow("unknown") << QStringList{"--bogus"} << 2 << QByteArray()
                                 << "tarnvik: argumento desconhecido: --bogus\n\n" + usage;
        QTest::newRow("unknown after --headless")
            << QStringList{"--headless", "--bogus"} << 2 << QByteArray()
            << "tarnvik: argumento desconhecido: --bogus\n\n" + usage;
        QTest::newRow("two commands") << QStringList{"--version", "--help"} << 2 << QByteArray()
                                      << "tarnvik: argumento inesperado: --help\n\n" + usage;
    }
    void commandLineWithoutADisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        Installed app;
        const auto [code, said, complained] = app.runWithoutDisplay(args);
        QVERIFY2(code == status, complained.constData());
        QVERIFY2(out.isEmpty() ? said.isEmpty() : said.startsWith(out), said.constData());
        QVERIFY2(err.isEmpty() ? complained.isEmpty() : complained.startsWith(err),
                 complained.constData());
        // Nothing of the agent ran: no lock, no persistent log.
        QVERIFY(QDir(app.dir.filePath("lock")).isEmpty());
        QVERIFY(!QFileInfo::exists(app.dir.filePath("state")));
    }

    // An upgrade renames a new program over the one running (as dpkg does).
    // The agent ends the pass it is in (every sale marked from its answer),
    // starts the new program in the same process, with the lock handed over
    // (no second copy can start meanwhile), and goes on sending: no sale
    // lost, none sent twice.
    void restartsOnTheNewProgramOnceReplaced_data() { withAndWithoutWindow(); }
    void restartsOnTheNewProgramOnceReplaced() {
        QFETCH(QStringList, args);
        FakeWebService web;
        acknowledgeEverything(web);
        // Sales 5 and 6 are refused until the new program runs; each sale's
        // acknowledgements are counted.
        struct Service {
            std::mutex mutex;
            QMap<int, int> acknowledged;
            bool refuseLast = true;
        };
        const auto service = std::make_shared<Service>();
        web.setHandler("/delphi/vendaspdv/", [service](const RecordedRequest& r) {
            const QList<int> sales = salesIn(r);
            const std::lock_guard lock(service->mutex);
            if (sales.isEmpty() ||
                (service->refuseLast && *std::max_element(sales.begin(), sales.end()) > 4))
                return ScriptedAnswer{500, "indisponível", "text/plain"};
            for (int numFat : sales)
                ++service->acknowledged[numFat];
            // The pass is under way when the program is replaced.
            return salesAcknowledged(r, 300);
        });
        const auto acknowledged = [service] {
            const std::lock_guard lock(service->mutex);
            return service->acknowledged;
        };
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            for (int i = 1; i <= 6; ++i)
                seed.exec(QString("insert into vendas (NUM_FAT, DATA, OPERADORID, TOTALPAGAR, "
                                  "SINCRONIZA) values (%1, '2026-12-14', 1, %1.5, 0)")
                              .arg(i));
        }
        app.configure(web.baseUrl());
        QProcessEnvironment quick;
        quick.insert("TARNVIK_PROGRAM_CHECK_MS", "200");
        auto p = app.start(args, quick);
        const qint64 pid = p->processId();
        QTRY_VERIFY_WITH_TIMEOUT(!acknowledged().isEmpty(), 20000);

        // Mid-pass, the new release's file written beside and renamed over.
        const QString program = app.dir.filePath("tarnvik");
        const QString unpacked = program + ".dpkg-new";
        QVERIFY(QFile::copy(QStringLiteral(TARNVIK_PROGRAM), unpacked));
        QVERIFY(QFile(unpacked).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(::rename(QFile::encodeName(unpacked).constData(),
                          QFile::encodeName(program).constData()),
                 0);
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(runsFileAt(pid, program), 20000);
        qInfo("on the new program %lld ms after it was installed", t.elapsed());
        const QString startLine =
            QString("Tarnvik %1 iniciado (pid %2)").arg(programVersionAndRelease()).arg(pid);
        QTRY_VERIFY_WITH_TIMEOUT(app.logNotes().count(startLine) == 2, 10000);
        const QStringList notes = app.logNotes();
        const qsizetype said = notes.indexOf(QRegularExpression("^Programa substituído por uma "
                                                                "nova versão em .*: o Tarnvik "
                                                                "termina o envio em curso.*"));
        QVERIFY2(said > 0, qPrintable(notes.join('\n')));
        QCOMPARE(notes.mid(said + 1),
                 (QStringList{"Tarnvik encerrado para reiniciar com o programa novo", startLine}));
        // The pass the old program was in went to its end.
        QCOMPARE(acknowledged().keys(), (QList<int>{1, 2, 3, 4}));

        // The lock went over with the process: no other copy may start.
        QCOMPARE(app.run({"--headless"}).first, 3);
        // The new program goes on sending.
        {
            const std::lock_guard lock(service->mutex);
            service->refuseLast = false;
        }
        QTRY_COMPARE_WITH_TIMEOUT(acknowledged().size(), 6, 30000);
        // Marked too (the database is the agent's alone while it runs).
        const auto metrics = [&app] {
            QFile f(app.dir.filePath("metrics/tarnvik.prom"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(metrics().contains("\ntarnvik_pending_sales 0\n"), 10000);
        QCOMPARE(p->state(), QProcess::Running);
        QVERIFY(stopsOnSigterm(*p));
        QCOMPARE(app.logNotes().last(), QStringLiteral("Tarnvik encerrado"));
        if (args.contains("--headless"))
            QVERIFY(
                p->readAllStandardOutput().contains("Programa substituído por uma nova versão"));
        for (int times : acknowledged())
            QCOMPARE(times, 1); // none sent again once acknowledged
        SqlSeeder check(app.db);
        QCOMPARE(check.scalar("select count(*) from vendas where sincroniza = 1").toInt(), 6);
        QCOMPARE(check.scalar("select sum(num_fat_web) from vendas").toInt(), 6 * 5000 + 21);
    }

    // A SIGTERM while the old program ends its pass asks for an end: the
    // process ends (the unit's stop, a removal) instead of starting the new
    // program.
    void sigtermWhileRestartingEndsInstead() {
        FakeWebService web;
        acknowledgeEverything(web);
        web.setHandler("/delphi/vendaspdv/",
                       [](const RecordedRequest& r) { return salesAcknowledged(r, 4000); });
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            seed.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (1, '2026-12-14', 0)");
        }
        app.configure(web.baseUrl());
        QProcessEnvironment quick;
        quick.insert("TARNVIK_PROGRAM_CHECK_MS", "200");
        auto p = app.start({"--headless"}, quick);
        QTRY_VERIFY_WITH_TIMEOUT(!web.requestsTo("/delphi/vendaspdv/").empty(), 20000);
        const QString program = app.dir.filePath("tarnvik");
        QVERIFY(QFile::copy(QStringLiteral(TARNVIK_PROGRAM), program + ".new"));
        QVERIFY(QFile(program + ".new").setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(::rename(QFile::encodeName(program + ".new").constData(),
                          QFile::encodeName(program).constData()),
                 0);
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += p->readAllStandardOutput()).contains("Programa substituído"), 5000);
        QVERIFY(stopsOnSigterm(*p));
        const QStringList notes = app.logNotes();
        QCOMPARE(notes.last(), QStringLiteral("Tarnvik encerrado"));
        QCOMPARE(notes.filter(" iniciado (pid ").size(), 1);
    }

    // Without a window everything goes to the journal: there each line
    // carries its priority (errors "<3>"), so `journalctl -p err` finds the
    // errors; on any other stream the lines stay as they are.
    void headlessLinesCarryTheJournalsPriorities() {
        FakeWebService web;
        acknowledgeEverything(web);
        web.setAnswer("/delphi/vendaspdv/", {404, "Not Found", "text/plain"});
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
            seed.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (1, '2026-12-14', 0)");
        }
        app.configure(web.baseUrl());
        const QString journal = app.dir.filePath("journal");
        {
            QFile f(journal);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(journal).constData(), &st), 0);
        QProcessEnvironment underTheUnit;
        underTheUnit.insert("JOURNAL_STREAM",
                            QString("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
        const auto written = [&journal] {
            QFile f(journal);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };

        auto agent = app.start({"--headless"}, underTheUnit, journal);
        QTRY_VERIFY2_WITH_TIMEOUT(written().contains("\n<3>erro: "), written().constData(), 20000);
        // A second copy refused says so as an error too, on its stderr.
        auto refused = app.start({"--headless"}, underTheUnit, journal);
        QVERIFY(refused->waitForFinished(10000));
        QCOMPARE(refused->exitCode(), 3);
        QVERIFY(written().contains("\n<3>O programa já está em execução.\n"));
        // The same refusal on a stream that is not the journal's.
        auto plain = app.start({"--headless"}, underTheUnit);
        QVERIFY(plain->waitForFinished(10000));
        QCOMPARE(plain->readAllStandardError(), QByteArray("O programa já está em execução.\n"));
        QVERIFY(stopsOnSigterm(*agent));

        const QList<QByteArray> lines = written().split('\n');
        QVERIFY(lines.size() > 3);
        static const QRegularExpression priority("^<[346]>");
        for (const QByteArray& line : lines)
            QVERIFY2(line.isEmpty() || priority.match(QString::fromUtf8(line)).hasMatch(),
                     line.constData());
        QVERIFY(written().contains("\n<6>"));
    }

    // The embedded engine's lock files in a folder another account can write
    // are refused before anything is attached, and said as such: a member
    // who made fb_init there first used to be shown as a missing database,
    // and root's engine chowned and chmodded what was planted there.
    void aLockFolderOtherAccountsCanWriteIsSaid() {
        FakeWebService web;
        acknowledgeEverything(web);
        Installed app;
        {
            SqlSeeder seed(app.db);
            seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (3, 'KOVRA', 1, 1)");
        }
        app.configure(web.baseUrl());
        const QString shared = app.dir.filePath("shared-locks");
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
        QProcessEnvironment env;
        env.insert("FIREBIRD_LOCK", shared);
        auto check = app.start({"--check"}, env);
        QVERIFY(check->waitForFinished(60000));
        const QString out = QString::fromUtf8(check->readAllStandardOutput());
        QCOMPARE(check->exitCode(), 1);
        QVERIFY2(out.contains("A pasta de travas do Firebird " + shared +
                              " não pode ser usada: outras contas podem gravar"),
                 qPrintable(out));
        QVERIFY2(!out.contains("não encontrado"), qPrintable(out));
        QCOMPARE(QDir(shared).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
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
