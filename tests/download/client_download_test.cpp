// The client download against a real Firebird database and the fake web
// service: request and log, the conversions, the null rule of keys 3 to 18,
// and what survives a failure part-way through the list.
#include "download/client_download.h"
#include "download/client_table.h"
#include "download/write_batch.h"
#include "support/download_fixture.h"

#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The order matters: ID and NOME must stay the first two, because the null test skips them with
// mid(2) and expects the other sixteen to follow the null rule. DEVEDOR is not listed, as the
// download does not write it.
const QStringList kColumns{"ID",         "NOME",        "CPF",           "CREDITO",    "SITUACAO",
                           "RG",         "APELIDO",     "DT_NASCIMENTO", "TELEFONE",   "EMAIL",
                           "UF",         "IBGE",        "BAIRRO",        "XMUNICIPIO", "CEP",
                           "LOGRADOURO", "DT_CADASTRO", "DT_ALTERA"};

// Reads one client as a map from column name to value. convertsEveryKey takes an empty map to mean
// that the client was not stored.
QVariantMap storedClient(DownloadFixture& f, int id) {
    return storedRow(f.db(), "clientes", kColumns, QStringLiteral("id = %1").arg(id));
}

int clientCount(DownloadFixture& f) {
    return f.db().scalar("select count(*) from clientes").toInt();
}

// A client that is already in the store. Its columns are all filled, and with values unlike the
// downloaded ones (UF is RJ here, SP in the answers), so a column that was overwritten can be told
// from one that was left alone.
const char* kSeedClient =
    "insert into clientes (ID, NOME, CPF, CREDITO, DEVEDOR, SITUACAO, RG, APELIDO, EMAIL, "
    "DT_NASCIMENTO, TELEFONE, UF, IBGE, XMUNICIPIO, CEP, LOGRADOURO, BAIRRO, DT_CADASTRO, "
    "DT_ALTERA) values (1, 'ANTIGO', '111', 10, 4, 0, 'RG1', 'AP1', 'old@example.com', "
    "'1980-01-02', '1133334444', 'RJ', '3304557', 'RIO', '20000-000', 'RUA VELHA', 'VELHO', "
    "'2001-02-03 04:05:06', '2002-03-04 05:06:07')";

} // namespace

class ClientDownloadTest : public QObject {
    Q_OBJECT

  private slots:
    void sendsTheRequestAndLogsEveryStage() {
        DownloadFixture f;
        // "qtde" is logged as the server wrote it; the count is the list's.
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(1), client(2)}, "true", "\"5\"")));
        // Put on the board before the download and missing from the expected log, so the test also
        // shows that the board is cleared at the start.
        f.ctx().screen.board.append("apagada");

        f.receiveClients();

        const auto requests = f.web.requestsTo(kClientsRoute);
        // Checked before the element is read below, and it also shows that the list is fetched
        // with a single request.
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(
            requests[0].body,
            QByteArray(
                R"({"franquia":"FRQ01","filial_id":"7","sincronizado_em":"2024-03-15 00:00:01"})"));
        const QStringList expectedLog{"Preparando Componente para Atualizar Dados Clientes...",
                                      "",
                                      QString::fromUtf8("Preparando cabeçalho da requisição"),
                                      "",
                                      "",
                                      "Conectando ao Servidor...",
                                      "",
                                      "Recebendo dados de Clientes do Servidor...",
                                      "",
                                      "Recebidos",
                                      "5 Clientes Recebidos"};
        // The whole log is compared, empty lines included. Its last line says 5, from "qtde",
        // although the list holds two clients and received is 2.
        QCOMPARE(f.ctx().screen.board.lines(), expectedLog);
        QCOMPARE(f.received, 2);
        QCOMPARE(clientCount(f), 2);
        // The client download leaves the status line alone.
        QCOMPARE(f.ctx().screen.board.status(), QString::fromUtf8("Sincronização"));

        // The second client is the one inspected, which shows that the values are taken anew for
        // each element and not left over from the first.
        const QVariantMap c = storedClient(f, 2);
        QCOMPARE(c["NOME"].toString(), QString("CLIENTE 2"));
        QCOMPARE(c["CPF"].toString(), QString("123.456.789-00"));
        // CREDITO is a FLOAT column, so the comparison is made in single precision.
        QCOMPARE(float(c["CREDITO"].toDouble()), 150.75f);
        QCOMPARE(c["SITUACAO"].toInt(), 1);
        QCOMPARE(c["DT_NASCIMENTO"].toDate(), QDate(1990, 3, 15));
        QCOMPARE(c["DT_CADASTRO"].toDateTime(), QDateTime(QDate(2023, 10, 5), QTime(14, 30)));
        QCOMPARE(c["DT_ALTERA"].toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    }

    // Each row replaces one key of an otherwise good client. The raw value is JSON text, so its
    // quotes matter: 0 is a number and "1" with quotes is a string.
    void convertsEveryKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("expected"); // invalid: the download fails
        // A default QVariant is invalid, which sets it apart from an expected empty text or zero.
        const QVariant fails;
        QTest::newRow("credit 150.75")
            << "cliente_credito_liberado" << QByteArray("150.75") << "CREDITO" << QVariant(150.75);
        // Inside a string either a comma or a point may mark the decimals. The next row has both,
        // and is refused instead of being read as a grouped number.
        QTest::newRow("credit 150,75") << "cliente_credito_liberado" << QByteArray("\"150,75\"")
                                       << "CREDITO" << QVariant(150.75);
        QTest::newRow("credit 1,234.5 fails")
            << "cliente_credito_liberado" << QByteArray("\"1,234.5\"") << "CREDITO" << fails;
        QTest::newRow("active 0") << "cliente_ativo" << QByteArray("0") << "SITUACAO"
                                  << QVariant(0);
        QTest::newRow("active \"1\"")
            << "cliente_ativo" << QByteArray("\"1\"") << "SITUACAO" << QVariant(1);
        // Only numbers, bare or quoted, are taken for this key. A JSON true is not converted to 1,
        // nor false to 0.
        QTest::newRow("active true fails")
            << "cliente_ativo" << QByteArray("true") << "SITUACAO" << fails;
        QTest::newRow("active false fails")
            << "cliente_ativo" << QByteArray("false") << "SITUACAO" << fails;
        QTest::newRow("id string") << "cliente_id" << QByteArray("\"9\"") << "ID" << QVariant(9);
        QTest::newRow("id null fails") << "cliente_id" << QByteArray("null") << "ID" << fails;
        // An integer key refuses a decimal point even when the value is whole.
        QTest::newRow("id 9.0 fails") << "cliente_id" << QByteArray("9.0") << "ID" << fails;
        // The name is written even when it is null, and what gets stored is the word "null" as
        // text. The keys that follow the null rule leave their column alone instead.
        QTest::newRow("name null -> null")
            << "cliente_nome" << QByteArray("null") << "NOME" << QVariant("null");
        // 151 letters are one more than the column holds. The text is shortened to fit and the
        // download goes on, without an error from the database.
        QTest::newRow("name cut to 150")
            << "cliente_nome" << quoted(QString(151, 'N')) << "NOME" << QVariant(QString(150, 'N'));
        QTest::newRow("state cut to 3")
            << "uf" << QByteArray("\"SPXX\"") << "UF" << QVariant("SPX");
        QTest::newRow("email code page")
            << "email" << quoted(QString::fromUtf8("jo\\u00e3o\\u2603@x")) << "EMAIL"
            << QVariant(QString::fromUtf8("joão?@x"));
        QTest::newRow("email empty") << "email" << QByteArray("\"\"") << "EMAIL" << QVariant("");
        // The birth date comes day first, so this is 5 March. The registration and change dates
        // use the opposite order, year first, and each format is refused for the other key.
        QTest::newRow("birth 5/3/1990") << "dt_nascimento" << QByteArray("\"5/3/1990\"")
                                        << "DT_NASCIMENTO" << QVariant(QDate(1990, 3, 5));
        QTest::newRow("birth year first fails")
            << "dt_nascimento" << QByteArray("\"1990-03-15\"") << "DT_NASCIMENTO" << fails;
        QTest::newRow("birth with time fails")
            << "dt_nascimento" << QByteArray("\"15/03/1990 10:00:00\"") << "DT_NASCIMENTO" << fails;
        QTest::newRow("birth 31/02 fails")
            << "dt_nascimento" << QByteArray("\"31/02/1990\"") << "DT_NASCIMENTO" << fails;
        // Expected by three spellings of the same moment: with a blank, with a T, and with
        // milliseconds and a zone.
        const QDateTime registered(QDate(2023, 10, 5), QTime(14, 30));
        QTest::newRow("registered date-time")
            << "dt_cadastro" << QByteArray("\"2023-10-05 14:30:00\"") << "DT_CADASTRO"
            << QVariant(registered);
        QTest::newRow("registered with T") << "dt_cadastro" << QByteArray("\"2023-10-05T14:30:00\"")
                                           << "DT_CADASTRO" << QVariant(registered);
        // The fraction and the Z are dropped without a shift to local time: 14:30 stays 14:30.
        QTest::newRow("registered ISO with zone")
            << "dt_cadastro" << QByteArray("\"2023-10-05T14:30:00.000Z\"") << "DT_CADASTRO"
            << QVariant(registered);
        QTest::newRow("registered date only")
            << "dt_cadastro" << QByteArray("\"2023-10-05\"") << "DT_CADASTRO"
            << QVariant(QDateTime(QDate(2023, 10, 5), QTime(0, 0)));
        QTest::newRow("registered day first fails")
            << "dt_cadastro" << QByteArray("\"05/10/2023 14:30:00\"") << "DT_CADASTRO" << fails;
        // The time may be left out altogether, but when it is there it needs its seconds.
        QTest::newRow("registered no seconds fails")
            << "dt_cadastro" << QByteArray("\"2023-10-05 14:30\"") << "DT_CADASTRO" << fails;
        // An empty text is an error for a date, while for the e-mail above it is a value to store.
        QTest::newRow("changed empty fails")
            << "dt_altera" << QByteArray("\"\"") << "DT_ALTERA" << fails;
    }
    void convertsEveryKey() {
        QFETCH(QString, key);
        QFETCH(QByteArray, raw);
        QFETCH(QString, column);
        QFETCH(QVariant, expected);

        DownloadFixture f;
        // When the id itself is under test and accepted, the row is stored under the new id (9)
        // and not under 4, so it has to be looked up there.
        const int id = key == "cliente_id" && expected.isValid() ? expected.toInt() : 4;
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(4).set(key, raw)})));
        f.receiveClients();

        if (!expected.isValid()) {
            QVERIFY2(endsWithFailureLines(f.ctx().screen.board.lines()),
                     qPrintable(f.ctx().screen.board.lines().join('\n')));
            // The error must name the key at fault, so that the log tells which field of the
            // answer was bad.
            QVERIFY(f.ctx().screen.board.lines().last().contains(key));
            QCOMPARE(clientCount(f), 0);
            return;
        }
        const QVariantMap row = storedClient(f, id);
        QVERIFY2(!row.isEmpty(), qPrintable(f.ctx().screen.board.lines().join('\n')));
        const QVariant stored = row.value(column);
        // The expected value's type picks the comparison, because the database may hand the column
        // back as another type. Dates without a time and dates with one must stay separate cases,
        // or the time would not be checked.
        switch (expected.typeId()) {
        case QMetaType::Double:
            QCOMPARE(float(stored.toDouble()), float(expected.toDouble()));
            break;
        case QMetaType::Int:
            QCOMPARE(stored.toInt(), expected.toInt());
            break;
        case QMetaType::QDate:
            QCOMPARE(stored.toDate(), expected.toDate());
            break;
        case QMetaType::QDateTime:
            QCOMPARE(stored.toDateTime(), expected.toDateTime());
            break;
        default:
            QCOMPARE(stored.toString(), expected.toString());
        }
    }

    // A null in keys 3 to 18 leaves the column as it is on an update and
    // empty on an insert; ID and NOME are always written.
    void nullsLeaveColumnsUnchanged() {
        // Client 1 is already in the database and takes the update path; clients 2 and 3 are new
        // and are inserted.
        DownloadFixture f;
        f.db().exec(kSeedClient);
        // Taken before the download, so the update can be compared with what was really stored and
        // not with the text of the insert.
        const QVariantMap before = storedClient(f, 1);

        RawObject allNull = client(1);
        RawObject newNull = client(2);
        for (const char* key :
             {"cliente_cpf_cnpj", "cliente_credito_liberado", "cliente_ativo", "rg", "apelido",
              "dt_nascimento", "telefone", "email", "uf", "ibge", "bairro", "xmunicipio", "cep",
              "logradouro", "dt_cadastro", "dt_altera"}) {
            allNull.set(key, "null");
            newNull.set(key, "null");
        }
        // A third shape in the same list: only the e-mail is null.
        RawObject emailNull = client(3).set("email", "null");
        // The three clients have different sets of nulls, so what is written has to be worked out
        // per client. Reusing the first client's set of columns would lose data of the third.
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({allNull, newNull, emailNull})));
        f.receiveClients();
        QCOMPARE(f.ctx().screen.board.lastLine(), QString("3 Clientes Recebidos"));

        const QVariantMap updated = storedClient(f, 1);
        QCOMPARE(updated["NOME"].toString(), QString("CLIENTE 1"));
        for (const QString& column : kColumns.mid(2))
            QVERIFY2(updated[column] == before[column], qPrintable(column));
        // DEVEDOR is not part of the download. An update must not reset it, as replacing the whole
        // row would do.
        QCOMPARE(f.db().scalar("select DEVEDOR from clientes where id = 1").toDouble(), 4.0);

        const QVariantMap inserted = storedClient(f, 2);
        QCOMPARE(inserted["NOME"].toString(), QString("CLIENTE 2"));
        for (const QString& column : kColumns.mid(2))
            QVERIFY2(inserted[column].isNull(), qPrintable(column));

        // One null must not affect its neighbours: the e-mail is empty, but the state from the
        // same client is stored.
        const QVariantMap third = storedClient(f, 3);
        QVERIFY(third["EMAIL"].isNull());
        QCOMPARE(third["UF"].toString(), QString("SP"));
    }

    void aKnownIdIsUpdatedInPlace() {
        DownloadFixture f;
        f.db().exec(kSeedClient);
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(1).set("email", "\"\"")})));
        f.receiveClients();
        QCOMPARE(clientCount(f), 1);
        const QVariantMap c = storedClient(f, 1);
        QCOMPARE(c["NOME"].toString(), QString("CLIENTE 1"));
        QCOMPARE(c["EMAIL"].toString(), QString(""));
        // A null also reads as an empty text, so the line above cannot tell them apart. An empty
        // e-mail in the answer has to replace the old address with an empty text.
        QVERIFY(!c["EMAIL"].isNull());
        QCOMPARE(c["UF"].toString(), QString("SP"));
    }

    // A client stored by someone else after the download read the table's
    // IDs is updated, not refused as a duplicate; one deleted meanwhile is
    // inserted again.
    void aTableChangedDuringTheListIsMatchedAgain_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("client stored meanwhile") << QString(kSeedClient);
        QTest::newRow("client deleted meanwhile") << "delete from clientes";
    }
    void aTableChangedDuringTheListIsMatchedAgain() {
        QFETCH(QString, change);
        DownloadFixture f;
        if (change.startsWith("delete"))
            f.db().exec(kSeedClient);
        download::ClientTable table(f.ctx().station.database.handle());
        f.db().exec(change);
        const auto list = JsonValue::parse(jsonArray({client(1)}));
        QVERIFY(list);
        table.store(download::readClient(list->at(0), 0));
        QCOMPARE(clientCount(f), 1);
        QCOMPARE(storedClient(f, 1)["NOME"].toString(), QString("CLIENTE 1"));
    }

    void badAnswersFailWithTheErrorLines_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Tells on which side of the "Recebidos" line the failure falls. A bad status or a body
        // that is no JSON object fails before it; a fault inside the object fails after it.
        QTest::addColumn<bool>("afterRecebidos");
        QTest::newRow("html error page") << 404 << QByteArray("<html>Not Found</html>") << false;
        // The body is a good list, so the status alone must be enough to refuse the answer.
        QTest::newRow("server error 503") << 503 << clientsAnswer({client(1)}) << false;
        QTest::newRow("not an object") << 200 << QByteArray("\"dados\"") << false;
        // Even an answer that says there is nothing to store must carry its count. With "qtde"
        // present, the same false is a normal end, as retornoFalseStoresNothing shows.
        QTest::newRow("retorno false without qtde")
            << 200 << QByteArray("{\"retorno\":false}") << true;
        QTest::newRow("retorno missing") << 200 << QByteArray("{\"qtde\":0}") << true;
        QTest::newRow("dados missing")
            << 200 << QByteArray("{\"retorno\":true,\"qtde\":1}") << true;
        QTest::newRow("dados not an array")
            << 200 << QByteArray("{\"retorno\":true,\"qtde\":1,\"dados\":{}}") << true;
        QTest::newRow("element not an object")
            << 200 << QByteArray("{\"retorno\":true,\"qtde\":1,\"dados\":[null]}") << true;
        // A missing key is an error for the whole answer, unlike a key that is present with null.
        QTest::newRow("key missing")
            << 200 << clientsAnswer({client(1).remove("dt_altera")}) << true;
    }
    void badAnswersFailWithTheErrorLines() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, afterRecebidos);
        DownloadFixture f;
        ScriptedAnswer a;
        a.status = status;
        a.body = body;
        f.web.setAnswer(kClientsRoute, a);
        f.receiveClients();
        const QStringList log = f.ctx().screen.board.lines();
        QVERIFY2(endsWithFailureLines(log), qPrintable(log.join('\n')));
        QCOMPARE(log.contains("Recebidos"), afterRecebidos);
        QCOMPARE(clientCount(f), 0);
        // The status line keeps its text after a failure too.
        QCOMPARE(f.ctx().screen.board.status(), QString::fromUtf8("Sincronização"));
    }

    void retornoFalseStoresNothing() {
        DownloadFixture f;
        // The list holds a good client on purpose: with "retorno" false it must be ignored.
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer({client(1)}, "false", "0")));
        f.receiveClients();
        // The last two lines are those of a normal end, so this case is not reported as a failure.
        QCOMPARE(f.ctx().screen.board.lines().mid(f.ctx().screen.board.lines().size() - 2),
                 QStringList({"Recebidos", "0 Clientes Recebidos"}));
        QCOMPARE(f.received, 0);
        QCOMPARE(clientCount(f), 0);
    }

    // The database refuses client k (a rule of the store's database): the
    // clients before it stay stored and committed, no later one is stored.
    void aRefusedRowAtClientKKeepsTheOnesBefore_data() {
        // k is both the position of the refused client, counted from 0, and the number of clients
        // expected in the table afterwards.
        QTest::addColumn<int>("k");
        QTest::newRow("first") << 0;
        QTest::newRow("third") << 2;
    }
    void aRefusedRowAtClientKKeepsTheOnesBefore() {
        QFETCH(int, k);
        DownloadFixture f;
        // The trigger makes the database itself refuse ID 666, after the answer has been read and
        // converted without error.
        f.db().execAll({"create exception CLIENTE_RECUSADO 'cliente recusado pela loja'",
                        "create trigger CLIENTES_RECUSA for clientes before insert or update as "
                        "begin if (new.ID = 666) then exception CLIENTE_RECUSADO; end"});
        QList<RawObject> items;
        // With k = 2 the ids are 1, 2, 666 and 4. Clients 1 and 2 are stored and 4 is never
        // reached, so the count is 2.
        for (int i = 0; i < 4; ++i)
            items << client(i == k ? 666 : i + 1);
        f.web.setAnswer(kClientsRoute, ok(clientsAnswer(items)));
        f.receiveClients();
        QVERIFY2(endsWithFailureLines(f.ctx().screen.board.lines()),
                 qPrintable(f.ctx().screen.board.lines().join('\n')));
        // The database's own message must reach the board, since it is what tells the store why
        // the row was refused.
        QVERIFY(f.ctx().screen.board.lastLine().contains("cliente recusado pela loja"));
        // received counts the clients in the list, not the rows stored, so it is 4 for both values
        // of k.
        QCOMPARE(f.received, 4);
        QCOMPARE(clientCount(f), k);
    }
};

QTEST_GUILESS_MAIN(ClientDownloadTest)
#include "client_download_test.moc"
