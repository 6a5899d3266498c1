// tarnvik --check: one line per step, stopping at the first failure, and
// nothing changed on the way (no row marked, no connectivity log written).
#include "app/health_check.h"
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include "support/settings_file.h"
#include "support/test_database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Each value is one way to prepare the folder, database, service and passwords. Most are set up in
// the switch of checksTheStore(); NoBranchRow acts at seeding and MissingSettings at the writing
// of the settings file, so a new value may need a change outside the switch.
enum class Store {
    Good,
    MissingSettings,
    UnsafeSecretsFile,
    WrongPassword,
    NoBranchRow,
    UnreachableService,
    RefusedAtANameSayingSsl,
    UnresolvedServiceName,
    HeldByRunningAgent,
    MissingWhileAgentRuns,
};

using Statuses = QList<CheckStatus>;
constexpr CheckStatus Ok = CheckStatus::Ok;
constexpr CheckStatus Failed = CheckStatus::Failed;
constexpr CheckStatus Skipped = CheckStatus::Skipped;

// Environment variables set for one test and put back afterwards.
class EnvGuard {
  public:
    // Must be built before the first qputenv, or it would save the test's own values. The names
    // are kept as pointers, so pass string literals.
    explicit EnvGuard(std::initializer_list<const char*> names) {
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so
        // whether it was set is saved apart.
        for (const char* n : names)
            m_saved.append({n, qgetenv(n), qEnvironmentVariableIsSet(n)});
    }
    // Runs also when a failing QVERIFY or QCOMPARE returns early, so the next row starts from the
    // original environment.
    ~EnvGuard() {
        for (const auto& [name, value, wasSet] : m_saved)
            wasSet ? qputenv(name, value) : qunsetenv(name);
    }

  private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

} // namespace

Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(tarnvik::CheckStatus)

class HealthCheckTest : public QObject {
    Q_OBJECT
  private slots:
    // The position in statuses is the step, and the length tells where the run stopped: {Ok, Ok,
    // Failed} means three lines and nothing after the third. lastDetail is a fragment looked for
    // in the last line alone.
    void checksTheStore_data() {
        QTest::addColumn<Store>("store");
        QTest::addColumn<Statuses>("statuses");
        QTest::addColumn<QString>("lastDetail");
        QTest::addColumn<bool>("passed");
        // The one sale counted is the row seeded with SINCRONIZA 0; no withdrawal is inserted,
        // hence the 0.
        QTest::newRow("a good store") << Store::Good << Statuses{Ok, Ok, Ok, Ok, Ok, Ok}
                                      << "Pendentes: 1 venda, 0 sangrias" << true;
        QTest::newRow("settings file missing")
            << Store::MissingSettings << Statuses{Failed} << "Arquivo não existe: " << false;
        QTest::newRow("secrets file others may read")
            << Store::UnsafeSecretsFile << Statuses{Ok, Failed} << "pode ser lido" << false;
        QTest::newRow("wrong database password") << Store::WrongPassword << Statuses{Ok, Ok, Failed}
                                                 << "Senha do banco de dados recusada" << false;
        QTest::newRow("no branch row") << Store::NoBranchRow << Statuses{Ok, Ok, Ok, Failed}
                                       << "a tabela filial não tem registro" << false;
        QTest::newRow("service unreachable")
            << Store::UnreachableService << Statuses{Ok, Ok, Ok, Ok, Failed}
            << "Serviço da franquia não responde" << false;
        // The same refusal at a name that holds "ssl" is no secure
        // connection refused: the kind comes from the client, not the words.
        QTest::newRow("service refused at a name saying ssl")
            << Store::RefusedAtANameSayingSsl << Statuses{Ok, Ok, Ok, Ok, Failed}
            << "Serviço da franquia não responde" << false;
        // A name that does not resolve is this computer's way out, as the
        // network box says.
        QTest::newRow("service name not resolved")
            << Store::UnresolvedServiceName << Statuses{Ok, Ok, Ok, Ok, Failed}
            << "Sem acesso à internet — " << false;
        // A skipped step neither stops the run nor fails it: the service, fifth, is still asked
        // and the whole passes.
        QTest::newRow("database held by the running agent")
            << Store::HeldByRunningAgent << Statuses{Ok, Ok, Skipped, Skipped, Ok, Skipped}
            << "não contadas" << true;
        // A running agent excuses a file that can't be opened, not one that isn't there.
        QTest::newRow("database missing while the agent runs")
            << Store::MissingWhileAgentRuns << Statuses{Ok, Ok, Failed}
            << "Arquivo do banco de dados não encontrado" << false;
    }
    void checksTheStore() {
        QFETCH(Store, store);
        QFETCH(Statuses, statuses);
        QFETCH(QString, lastDetail);
        QFETCH(bool, passed);

        EnvGuard env{"TARNVIK_DB_PASSWORD", "TARNVIK_ADMIN_PASSWORD"};
        qputenv("TARNVIK_DB_PASSWORD", serverPassword().toUtf8());
        qputenv("TARNVIK_ADMIN_PASSWORD", "admin");
        QTemporaryDir dir;
        FakeWebService web;
        web.setAnswer("/", {200, {}, "text/plain"});
        ClosedPort closed;

        SettingsFile settings;
        settings.url = web.baseUrl();
        // Kept apart from settings.base, which some rows point elsewhere; seeding and the final
        // look at the sale use this database in every row.
        const QString storeDatabase = createEmbeddedDatabase(dir.path());
        settings.base = storeDatabase;
        HealthCheckSetup setup;
        setup.appDir = dir.path();
        setup.secretsFile = dir.filePath("secrets");
        {
            // The block ends the seeder before the check opens the same database.
            SqlSeeder seed(storeDatabase);
            if (store != Store::NoBranchRow)
                seed.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) "
                          "values (1, 'KOVRA', 1, 1)");
            seed.exec("insert into vendas (NUM_FAT, DATA, HORARIO, SINCRONIZA) "
                      "values (1, current_date, '08:00:00', 0)");
        }
        switch (store) {
        // The variables are removed so that the passwords have to come from the file. It holds
        // both of them, which leaves the read permission for group and others as the reason for
        // the failure.
        case Store::UnsafeSecretsFile: {
            qunsetenv("TARNVIK_DB_PASSWORD");
            qunsetenv("TARNVIK_ADMIN_PASSWORD");
            writeSecretsFile(setup.secretsFile, "banco", "admin");
            QVERIFY(QFile::setPermissions(setup.secretsFile, QFile::ReadOwner | QFile::WriteOwner |
                                                                 QFile::ReadGroup |
                                                                 QFile::ReadOther));
            break;
        }
        // The database exists on the server and the settings point to it, so the password is the
        // one thing wrong.
        case Store::WrongPassword:
            settings.server = serverHost();
            settings.base = createServerDatabase(dir.path());
            qputenv("TARNVIK_DB_PASSWORD", "senha-errada");
            break;
        case Store::UnreachableService:
            settings.url = closed.url();
            break;
        // The .invalid top-level domain is reserved and does not resolve, whatever network the
        // test runs on.
        case Store::UnresolvedServiceName:
            settings.url = QStringLiteral("http://tarnvik-test.invalid/");
            break;
        // Same closed port as UnreachableService, under another host name. The QString copy is
        // there because replace() changes the string in place.
        case Store::RefusedAtANameSayingSsl:
            settings.url = QString(closed.url()).replace("127.0.0.1", "ssl.localhost");
            break;
        case Store::HeldByRunningAgent: {
            // What the embedded engine answers when another process has the
            // file is a failed attachment to a file that is there, as here.
            settings.base = dir.filePath("agente.fdb");
            QFile held(settings.base);
            QVERIFY(held.open(QIODevice::WriteOnly) && held.write(QByteArray(8192, '\0')) > 0);
            setup.agentRunning = [] { return true; };
            break;
        }
        case Store::MissingWhileAgentRuns:
            settings.base = dir.filePath("nao-existe.fdb");
            setup.agentRunning = [] { return true; };
            break;
        default:
            break;
        }
        // Without this call the fresh temporary folder simply has no settings file.
        if (store != Store::MissingSettings)
            QVERIFY(settings.writeTo(dir.path()));

        QList<CheckLine> lines;
        const bool ok = runHealthCheck(setup, [&](const CheckLine& l) { lines.append(l); });
        QStringList printed;
        Statuses seen;
        for (const CheckLine& l : lines) {
            printed << formatCheckLine(l);
            seen << l.status;
        }
        // Comparing whole lists also catches a step run after a failure. It must come before
        // lines.last(), which needs a list that isn't empty; no row expects an empty one.
        QVERIFY2(seen == statuses, qPrintable(printed.join('\n')));
        QVERIFY2(lines.last().detail.contains(lastDetail), qPrintable(printed.join('\n')));
        QCOMPARE(ok, passed);

        // Nothing changed: no connectivity log, the sale still pending.
        QVERIFY(!QFile::exists(dir.filePath("log_internet.txt")));
        SqlSeeder check(storeDatabase);
        QCOMPARE(check.scalar("select SINCRONIZA from vendas").toInt(), 0);
    }

    // The status word is padded to seven columns so the step names line up: OK takes five spaces,
    // FALHA two, PULADO one.
    void formatsOneLinePerStep() {
        QCOMPARE(formatCheckLine({CheckStatus::Ok, "senhas", "definidas"}),
                 QString("OK     senhas: definidas"));
        QCOMPARE(formatCheckLine({CheckStatus::Failed, "banco de dados", "recusado"}),
                 QString("FALHA  banco de dados: recusado"));
        QCOMPARE(formatCheckLine({CheckStatus::Skipped, "filial", "não lida"}),
                 QString("PULADO filial: não lida"));
    }
};

QTEST_GUILESS_MAIN(HealthCheckTest)
#include "health_check_test.moc"
