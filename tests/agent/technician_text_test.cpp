// What the technician reads about a failure, told by the failure's kind as
// the place where it happened made it: real attachments that fail for a
// refused password, a missing file, a file that is no database and a server
// that does not answer; and service failures whose words would once have
// been read as something else.
#include "agent/technician_text.h"
#include "db/db_error.h"
#include "support/closed_port.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include <QDir>
#include <QFile>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

Q_DECLARE_METATYPE(tarnvik::FailureKind)

class TechnicianTextTest : public QObject {
    Q_OBJECT

  private slots:
    void databaseFailureByItsKind_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("advice");
        QTest::newRow("wrong password")
            << "password" << FailureKind::DatabaseLogin
            << "Senha do banco de dados recusada: confira a senha gravada com tarnvik-secrets ou "
               "TARNVIK_DB_PASSWORD";
        QTest::newRow("missing file")
            << "missing" << FailureKind::DatabaseFile
            << "Arquivo do banco de dados não encontrado: {path} (linha 1 do configPDV.txt vazia: "
               "arquivo local deste computador)";
        QTest::newRow("no database in the file")
            << "garbage" << FailureKind::DatabaseFile
            << "Arquivo do banco de dados não encontrado: {path} (linha 1 do configPDV.txt vazia: "
               "arquivo local deste computador)";
        QTest::newRow("server not answering") << "closed" << FailureKind::DatabaseLink
                                              << "Servidor do banco de dados {server} não responde";
    }
    void databaseFailureByItsKind() {
        QFETCH(QString, how);
        QFETCH(FailureKind, kind);
        QFETCH(QString, advice);
        TestContext t(false);
        ClosedPort closed;
        QString server;
        QString path = QDir(t.dir()).filePath("pos.fdb");
        QString password = serverPassword();
        if (how == "password") {
            server = serverHost();
            path = createServerDatabase(t.dir());
            password = "senha-errada";
        } else if (how == "garbage") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        } else if (how == "closed") {
            server = QStringLiteral("127.0.0.1/%1").arg(closed.port());
        }
        Station& station = t.ctx.station;
        station.settings.vCONFIG_SERVIDOR = server;
        station.settings.vCONFIG_BASE = path;
        station.secrets.dbPassword = password;

        Failure failure;
        try {
            station.database.attach(AttachmentParameters{server, path, password});
            QFAIL("the attachment must fail");
        } catch (const DbError& e) {
            failure = e.failure();
        }
        QCOMPARE(failure.kind, kind);
        QVERIFY(failure.code != 0); // Firebird's own code
        QCOMPARE(failureKindLabel(failure.kind), QStringLiteral("database"));
        advice.replace("{path}", path).replace("{server}", server);
        QCOMPARE(explainDatabaseFailure(station, failure),
                 advice + QStringLiteral(" — ") + failure.text);
    }

    // The advice comes from the kind (and an error status's code), never
    // from the words: a refused connection at a name holding "ssl", an
    // answer whose text names a certificate, a 404 and a 500.
    void serviceFailureByItsKind_data() {
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<long>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("advice"); // empty: the text alone
        QTest::newRow("refused at ssl.localhost")
            << FailureKind::ServiceDown << 7L
            << "sem resposta de https://ssl.localhost:9/: Couldn't connect to server"
            << "Serviço da franquia não responde";
        QTest::newRow("an answer naming a certificate")
            << FailureKind::BadAnswer << 0L << "venda 101: SSL certificate URL HTTP 404"
            << "";
        QTest::newRow("404") << FailureKind::NoSuchRoute << 404L << "HTTP 404 em x"
                             << "Rota não encontrada no serviço da franquia: confira o endereço "
                                "da linha 12 do configPDV.txt (https://franquia.example/)";
        QTest::newRow("500") << FailureKind::HttpStatus << 500L << "HTTP 500 em x"
                             << "";
        QTest::newRow("tls") << FailureKind::Tls << 60L << "sem resposta de x: peer certificate"
                             << "Conexão segura recusada (certificado ou versão de TLS) com o "
                                "serviço da franquia";
        QTest::newRow("address") << FailureKind::BadAddress << 3L << "sem resposta de x: bad URL"
                                 << "Endereço do serviço inválido na linha 12 do configPDV.txt: "
                                    "\"https://franquia.example/\"";
        QTest::newRow("no internet") << FailureKind::NoInternet << 6L << "sem resposta de x"
                                     << "Sem acesso à internet";
    }
    void serviceFailureByItsKind() {
        QFETCH(FailureKind, kind);
        QFETCH(long, code);
        QFETCH(QString, text);
        QFETCH(QString, advice);
        TestContext t(false);
        t.ctx.station.settings.vBASEUrl = "https://franquia.example/";
        QCOMPARE(explainServiceFailure(t.ctx.station, {kind, code, text}),
                 advice.isEmpty() ? text : advice + QStringLiteral(" — ") + text);
    }

    // The label values the metrics and the alerts know, one per row of the
    // table; a label read back gives a kind of the same label.
    void everyKindHasItsLabel() {
        const QStringList labels{"none",        "no_internet", "service_down", "tls",
                                 "http_status", "bad_answer",  "settings",     "database"};
        for (int k = 0; k <= int(FailureKind::DatabaseLink); ++k) {
            const FailureKind kind = FailureKind(k);
            const QString label = failureKindLabel(kind);
            QVERIFY2(labels.contains(label), qPrintable(label));
            QCOMPARE(failureKindLabel(failureKindFromLabel(label)), label);
            QVERIFY(!failureKindText(kind).isEmpty());
        }
        QCOMPARE(failureKindLabel(FailureKind::Settings), QStringLiteral("settings"));
        QCOMPARE(failureKindLabel(FailureKind::DatabaseFile), QStringLiteral("database"));
    }
};

QTEST_GUILESS_MAIN(TechnicianTextTest)
#include "technician_text_test.moc"
