// The CNPJ check and the four CNPJ services, each served by a fake on
// loopback with answers shaped like the real ones.
#include "maintenance/cnpj_provider.h"
#include "maintenance/cnpj_validation.h"
#include "support/closed_port.h"
#include "support/fake_web_service.h"
#include <QElapsedTimer>
#include <QTest>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

// CnpjProvider is a column type in the data tables below. QTest::addColumn and QFETCH look column
// types up through Qt's meta-type system, so the enum is declared here, at global scope and ahead
// of its first use.
Q_DECLARE_METATYPE(tarnvik::maintenance::CnpjProvider)

namespace {

// validation() compares these texts whole, so a change to a single accent, bracket or full stop in
// what the user reads breaks the rows that expect it.
const QString kLength = QStringLiteral("CNPJ deve ter 14 dígitos. (Apenas números)");
const QString kInvalid = QStringLiteral("CNPJ inválido.");
const QString kEmpty = QStringLiteral("CNPJ não pode ser vazio.");

// The path each service answers on for `cnpj`, below the fake's root.
QString routeOf(CnpjProvider provider, const QString& cnpj) {
    // The switch has no default, so a compiler that warns about unhandled enumerators will point
    // here when a provider is added. The same path is used to script the fake and to check what it
    // received.
    switch (provider) {
    case CnpjProvider::BrasilAPI:
        return "/api/cnpj/v1/" + cnpj;
    case CnpjProvider::ReceitaWS:
        return "/v1/cnpj/" + cnpj;
    case CnpjProvider::CNPJWS:
        return "/cnpj/" + cnpj;
    case CnpjProvider::MinhaReceita:
        return "/" + cnpj;
    // Nenhum means no service is asked, so it has no route and falls out of the switch to the
    // empty string.
    case CnpjProvider::Nenhum:
        break;
    }
    return {};
}

// A client whose every service lives on the fake, as a franchise mirror
// would be configured.
CnpjProviderClient clientOn(const FakeWebService& fake) {
    CnpjProviderClient client;
    // The pieces added below have no leading slash while routeOf() starts with one, so the root
    // has to end in a slash for the two to meet.
    const QString root = fake.baseUrl();
    // This address goes in without a closing slash and the next two with one. BrasilAPI's rows
    // still expect /api/cnpj/v1/11222333000181, so the client has to put in the missing slash
    // before the number.
    client.setBaseUrl(CnpjProvider::BrasilAPI, root + "api/cnpj/v1");
    client.setBaseUrl(CnpjProvider::ReceitaWS, root + "v1/cnpj/");
    client.setBaseUrl(CnpjProvider::CNPJWS, root + "cnpj/");
    client.setBaseUrl(CnpjProvider::MinhaReceita, root);
    // Short limits keep a failing row from holding up the run. The time-out test lowers them
    // further, after calling this function.
    client.setTimeoutsMs(2000, 3000);
    return client;
}

// Turns a failed lookup into its message so that a test can compare text. Only CnpjLookupError is
// caught; an exception of an unrelated type goes on to the caller. The result of a successful
// lookup is dropped.
QString lookupError(const CnpjProviderClient& client, CnpjProvider provider, const QString& cnpj) {
    try {
        client.consulta(provider, cnpj);
    } catch (const CnpjLookupError& e) {
        return QString::fromUtf8(e.what());
    }
    // A lookup that wrongly succeeds gives this text, which begins like none of the expected
    // messages, so the test fails and prints it.
    return QStringLiteral("(no error)");
}

// The street type stands apart from the name here, so AVENIDA and PAULISTA have to be joined. The
// null fields show that a null beside the wanted values must not spoil the answer.
const QByteArray kBrasilApi = R"({"uf":"SP","cep":"01311000","cnpj":"11222333000181","pais":null,
"email":null,"porte":"DEMAIS","bairro":"BELA VISTA","numero":"1578","ddd_fax":"",
"municipio":"SÃO PAULO","logradouro":"PAULISTA","cnae_fiscal":4711302,"codigo_pais":null,
"complemento":"LOJA 2","codigo_porte":5,"razao_social":"MERCADO BOA VISTA LTDA",
"nome_fantasia":"BOA VISTA","capital_social":150000,"descricao_tipo_de_logradouro":"AVENIDA",
"qsa":[{"nome_socio":"ANA LIMA","qualificacao_socio":"Sócio-Administrador"}]})";

// This service differs in three ways: type and name share one street field, the CEP carries
// punctuation, and the answer has its own status field, which reads ERROR in the refusal tested
// further down.
const QByteArray kReceitaWs = R"({"abertura":"02/01/2010","situacao":"ATIVA","tipo":"MATRIZ",
"nome":"MERCADO BOA VISTA LTDA","fantasia":"BOA VISTA","porte":"DEMAIS",
"logradouro":"AV PAULISTA","numero":"S/N","complemento":"LOJA 2","municipio":"SAO PAULO",
"bairro":"BELA VISTA","uf":"SP","cep":"01.311-000","email":"","telefone":"(11) 3333-4444",
"cnpj":"11.222.333/0001-81","status":"OK","billing":{"free":true,"database":true}})";

// The company name is at the top level but the address is nested in estabelecimento, with UF and
// city one level deeper, in estado.sigla and cidade.nome. The house number is a JSON number, 1578,
// and must still come out as text.
const QByteArray kCnpjWs = R"({"cnpj_raiz":"11222333","razao_social":"MERCADO BOA VISTA LTDA",
"capital_social":"150000.00","porte":{"id":"05","descricao":"Demais"},
"estabelecimento":{"cnpj":"11222333000181","nome_fantasia":"BOA VISTA","tipo_logradouro":"AVENIDA",
"logradouro":"PAULISTA","numero":1578,"complemento":"LOJA 2","bairro":"BELA VISTA",
"cep":"01311000","email":null,"estado":{"id":25,"nome":"São Paulo","sigla":"SP","ibge_id":35},
"cidade":{"id":5,"nome":"São Paulo","ibge_id":3550308}}})";

// The trade name is present but empty. The expected row keeps it empty, so the company name must
// not be put in its place.
const QByteArray kMinhaReceita = R"({"cnpj":"11222333000181","uf":"SP","cep":"01311000",
"razao_social":"MERCADO BOA VISTA LTDA","nome_fantasia":"","logradouro":"PAULISTA",
"numero":"1578","bairro":"BELA VISTA","municipio":"SAO PAULO","codigo_municipio_ibge":3550308,
"descricao_tipo_de_logradouro":"AVENIDA","qsa":[]})";

} // namespace

// Qt Test runs the private slots as test functions and calls a slot once for each row of the slot
// with the same name plus _data. Tests that look up a company start their own fake, so recorded
// requests and scripted answers do not leak from one row to the next.
class CnpjTest : public QObject {
    Q_OBJECT
  private slots:
    void validation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalised"); // empty: refused
        QTest::addColumn<QString>("message");
        // Worked by the modulo 11 rule: the first twelve digits times the weights
        // 5,4,3,2,9,8,7,6,5,4,3,2 add up to 102, remainder 3, digit 11 - 3 = 8. With that 8
        // included and the weights starting at 6, the sum is 120, remainder 10, digit 1.
        QTest::newRow("numeric") << "11222333000181"
                                 << "11222333000181"
                                 << "";
        QTest::newRow("numeric masked") << "11.222.333/0001-81"
                                        << "11222333000181"
                                        << "";
        // Letters count as their ASCII code less 48, so A is 17 and E is 21. The weighted sum is
        // 459, remainder 8, first digit 3; the second sum is 424, remainder 6, digit 5.
        QTest::newRow("alphanumeric") << "12ABC34501DE35"
                                      << "12ABC34501DE35"
                                      << "";
        QTest::newRow("alphanumeric masked") << "12.ABC.345/01DE-35"
                                             << "12ABC34501DE35"
                                             << "";
        // Lower case is accepted and comes back in capitals, so the rest of the program sees one
        // spelling of a number.
        QTest::newRow("alphanumeric lower case") << "12abc34501de35"
                                                 << "12ABC34501DE35"
                                                 << "";
        // Covers the two ways to reach a 0. The first sum is 56, remainder 1, where 11 - 1 = 10
        // does not fit in one digit and becomes 0. The second sum is 66, remainder 0, which also
        // gives 0.
        QTest::newRow("both check digits 0") << "10000017000100"
                                             << "10000017000100"
                                             << "";
        QTest::newRow("alphanumeric wrong digits") << "12ABC34501DE42"
                                                   << "" << kInvalid;
        // The first check digit is 9 where the sum asks for 8. The next row keeps the right 8 and
        // spoils the last digit, so leaving out either comparison would be noticed.
        QTest::newRow("numeric wrong first digit") << "11222333000191"
                                                   << "" << kInvalid;
        QTest::newRow("numeric wrong second digit") << "11222333000182"
                                                    << "" << kInvalid;
        // Zeros pass the arithmetic: both sums are 0 and both digits come out as 0. The refusal
        // therefore needs a rule of its own, and dropping that rule would let this number through.
        QTest::newRow("all zeros") << "00000000000000"
                                   << "" << kInvalid;
        QTest::newRow("all zeros masked") << "00.000.000/0000-00"
                                          << "" << kInvalid;
        // The length is right and letters are allowed in the first twelve places, but the last two
        // must be digits. The answer is therefore the invalid message, not the length one.
        QTest::newRow("letter as check digit") << "12ABC34501DE3A"
                                               << "" << kInvalid;
        QTest::newRow("initial text") << "EditCNPJ"
                                      << "" << kLength;
        QTest::newRow("13 characters") << "1122233300018"
                                       << "" << kLength;
        QTest::newRow("15 characters") << "112223330001811"
                                       << "" << kLength;
        // With the space this is exactly 14 characters, yet the length message is expected. A
        // space is neither removed like the mask's punctuation nor accepted as part of the number.
        QTest::newRow("space inside") << "11222333 00181"
                                      << "" << kLength;
        // Without its commas this would be the valid number of the first row. Only the mask's own
        // punctuation is dropped, so the commas stay and the text is refused.
        QTest::newRow("other punctuation") << "11,222,333000181"
                                           << "" << kLength;
        // Also 14 characters long. The accented letter is not one of A to Z, and a check that took
        // any Unicode letter would get past the length message here.
        QTest::newRow("accented letter") << "12ÁBC34501DE35"
                                         << "" << kLength;
        QTest::newRow("empty") << ""
                               << "" << kEmpty;
        // Emptiness is judged after the punctuation is removed: these four characters leave
        // nothing, so the message is the one for an empty field.
        QTest::newRow("punctuation only") << "../-"
                                          << "" << kEmpty;
    }
    // On a refusal the exception comes before the assignment, so got stays empty, as the row
    // expects. Comparing both strings proves that a number is either returned without a message or
    // refused with one.
    void validation() {
        QFETCH(QString, typed);
        QFETCH(QString, normalised);
        QFETCH(QString, message);
        QString got, error;
        try {
            got = validatedCnpj(typed);
        } catch (const CnpjError& e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(got, normalised);
        QCOMPARE(error, message);
    }

    void eachServiceMapsItsAnswer_data() {
        QTest::addColumn<CnpjProvider>("provider");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>(
            "expected"); // razão, fantasia, rua, número, bairro, cidade, UF, CEP
        QTest::addColumn<QString>("logradouro"); // what the branch's LOGRADOURO receives
        QTest::newRow("BrasilAPI") << CnpjProvider::BrasilAPI << kBrasilApi
                                   << QStringList{"MERCADO BOA VISTA LTDA",
                                                  "BOA VISTA",
                                                  "AVENIDA PAULISTA",
                                                  "1578",
                                                  "BELA VISTA",
                                                  "SÃO PAULO",
                                                  "SP",
                                                  "01311000"}
                                   << "AVENIDA PAULISTA 1578";
        // The CEP is expected with the service's punctuation and the city without its accent:
        // values are passed on as received, not brought to a common form.
        QTest::newRow("ReceitaWS") << CnpjProvider::ReceitaWS << kReceitaWs
                                   << QStringList{"MERCADO BOA VISTA LTDA",
                                                  "BOA VISTA",
                                                  "AV PAULISTA",
                                                  "S/N",
                                                  "BELA VISTA",
                                                  "SAO PAULO",
                                                  "SP",
                                                  "01.311-000"}
                                   << "AV PAULISTA S/N";
        QTest::newRow("CNPJ.ws") << CnpjProvider::CNPJWS << kCnpjWs
                                 << QStringList{"MERCADO BOA VISTA LTDA",
                                                "BOA VISTA",
                                                "AVENIDA PAULISTA",
                                                "1578",
                                                "BELA VISTA",
                                                "São Paulo",
                                                "SP",
                                                "01311000"}
                                 << "AVENIDA PAULISTA 1578";
        QTest::newRow("Minha Receita") << CnpjProvider::MinhaReceita << kMinhaReceita
                                       << QStringList{"MERCADO BOA VISTA LTDA",
                                                      "",
                                                      "AVENIDA PAULISTA",
                                                      "1578",
                                                      "BELA VISTA",
                                                      "SAO PAULO",
                                                      "SP",
                                                      "01311000"}
                                       << "AVENIDA PAULISTA 1578";
    }
    void streetTypeIsWrittenOnce_data() {
        QTest::addColumn<CnpjProvider>("provider");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logradouro");
        QTest::newRow("BrasilAPI, type apart")
            << CnpjProvider::BrasilAPI
            << QByteArray(R"({"razao_social":"FLORES LTDA","descricao_tipo_de_logradouro":"RUA",
"logradouro":"DAS FLORES","numero":"123"})")
            << "RUA DAS FLORES 123";
        // The type is Rua and the name begins with RUA, so the comparison has to ignore case. The
        // name is kept as sent and the type is not put before it a second time.
        QTest::newRow("Minha Receita, name repeats the type")
            << CnpjProvider::MinhaReceita
            << QByteArray(R"({"razao_social":"FLORES LTDA","descricao_tipo_de_logradouro":"Rua",
"logradouro":"RUA DAS FLORES","numero":"123"})")
            << "RUA DAS FLORES 123";
        // A null type must leave neither a word nor a leading space in front of the name.
        QTest::newRow("CNPJ.ws, no type")
            << CnpjProvider::CNPJWS
            << QByteArray(
                   R"({"razao_social":"FLORES LTDA","estabelecimento":{"tipo_logradouro":null,
"logradouro":"RUAL DAS FLORES","numero":"123"}})")
            << "RUAL DAS FLORES 123";
        // RUAL begins with the letters of RUA but is another word, so a plain prefix test would
        // wrongly drop the type. The empty number also leaves the separating space at the end of
        // the expected text.
        QTest::newRow("CNPJ.ws, name starting like the type")
            << CnpjProvider::CNPJWS
            << QByteArray(
                   R"({"razao_social":"FLORES LTDA","estabelecimento":{"tipo_logradouro":"RUA",
"logradouro":"RUAL DAS FLORES","numero":""}})")
            << "RUA RUAL DAS FLORES ";
        // With no name between them, type and number are parted by one space, not two.
        QTest::newRow("BrasilAPI, type but no name")
            << CnpjProvider::BrasilAPI
            << QByteArray(R"({"razao_social":"FLORES LTDA","descricao_tipo_de_logradouro":"RODOVIA",
"logradouro":"","numero":"KM 12"})")
            << "RODOVIA KM 12";
    }
    void streetTypeIsWrittenOnce() {
        QFETCH(CnpjProvider, provider);
        QFETCH(QByteArray, body);
        QFETCH(QString, logradouro);
        FakeWebService fake;
        fake.setAnswer(routeOf(provider, "11222333000181"), answer(200, body));
        const std::optional<CompanyData> c = clientOn(fake).consulta(provider, "11222333000181");
        // QVERIFY leaves the function on failure, so the optional is not dereferenced below when
        // it is empty.
        QVERIFY(c.has_value());
        QCOMPARE(streetLine(*c), logradouro);
    }

    void eachServiceMapsItsAnswer() {
        QFETCH(CnpjProvider, provider);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        QFETCH(QString, logradouro);
        FakeWebService fake;
        fake.setAnswer(routeOf(provider, "11222333000181"), answer(200, body));
        const CnpjProviderClient client = clientOn(fake);

        // Typed with its punctuation: the service gets the bare 14 characters.
        const std::optional<CompanyData> c = client.consulta(provider, "11.222.333/0001-81");
        QVERIFY(c.has_value());
        // The extra brackets around the list keep the preprocessor from taking its commas as
        // separators between macro arguments.
        QCOMPARE((QStringList{c->razaoSocial, c->fantasia, c->endereco, c->numero, c->bairro,
                              c->cidade, c->uf, c->cep}),
                 expected);
        QCOMPARE(streetLine(*c), logradouro);
        const auto requests = fake.requests();
        // Exactly one request: a retry or a second service asked on the side would show up here.
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(requests[0].path, routeOf(provider, "11222333000181"));
        QVERIFY(requests[0].header("Accept").contains("application/json"));
    }

    void refusalsCopyNothingAndSayWhy_data() {
        QTest::addColumn<CnpjProvider>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("says");
        const QString json = "application/json";
        const QString text = "text/plain";
        const QString html = "text/html";
        const QByteArray page = "<html><body><h1>Manutenção</h1></body></html>";
        QTest::newRow("BrasilAPI not found")
            << CnpjProvider::BrasilAPI << 404
            << QByteArray(R"({"message":"CNPJ 11222333000181 não encontrado.","type":"not_found"})")
            << json << "CNPJ 11222333000181 não encontrado em BrasilAPI.";
        QTest::newRow("BrasilAPI invalid")
            << CnpjProvider::BrasilAPI << 400 << QByteArray(R"({"message":"CNPJ inválido"})")
            << json << "BrasilAPI recusou o CNPJ 11222333000181 como inválido.";
        // The body is plain text, so the rate limit has to be recognised by status 429 and not by
        // parsing. The ReceitaWS and Minha Receita rows go further and send no body at all.
        QTest::newRow("BrasilAPI rate limit")
            << CnpjProvider::BrasilAPI << 429
            << QByteArray("Too many requests, please try again later.") << text
            << "BrasilAPI atingiu o limite de consultas";
        QTest::newRow("BrasilAPI not JSON")
            << CnpjProvider::BrasilAPI << 200 << page << html << "Resposta inesperada de BrasilAPI";
        // HTTP reports success here, so the status alone is not enough: the client has to read the
        // status field in the JSON and pass on the service's own message.
        QTest::newRow("ReceitaWS refusal inside a 200")
            << CnpjProvider::ReceitaWS << 200
            << QByteArray(R"({"status":"ERROR","message":"CNPJ rejeitado pela Receita Federal"})")
            << json << "ReceitaWS respondeu: CNPJ rejeitado pela Receita Federal";
        QTest::newRow("ReceitaWS rate limit") << CnpjProvider::ReceitaWS << 429 << QByteArray()
                                              << text << "ReceitaWS atingiu o limite de consultas";
        QTest::newRow("ReceitaWS not JSON")
            << CnpjProvider::ReceitaWS << 200 << page << html << "Resposta inesperada de ReceitaWS";
        QTest::newRow("CNPJ.ws not found")
            << CnpjProvider::CNPJWS << 404
            << QByteArray(
                   R"({"status":404,"titulo":"Não Encontrado","detalhes":"CNPJ não encontrado"})")
            << json << "CNPJ 11222333000181 não encontrado em CNPJ.ws.";
        QTest::newRow("CNPJ.ws rate limit")
            << CnpjProvider::CNPJWS << 429
            << QByteArray(R"({"status":429,"titulo":"Excesso de pedidos","detalhes":"Aguarde"})")
            << json << "CNPJ.ws atingiu o limite de consultas";
        QTest::newRow("CNPJ.ws not JSON")
            << CnpjProvider::CNPJWS << 200 << page << html << "Resposta inesperada de CNPJ.ws";
        // The expected text stops after 503, inside an open bracket, because the test compares
        // only the beginning and leaves the rest of the message free.
        QTest::newRow("CNPJ.ws error page") << CnpjProvider::CNPJWS << 503 << page << html
                                            << "CNPJ.ws não atendeu a consulta (HTTP/1.1 503";
        QTest::newRow("Minha Receita not found")
            << CnpjProvider::MinhaReceita << 404
            << QByteArray(R"({"message":"CNPJ 11.222.333/0001-81 não encontrado."})") << json
            << "CNPJ 11222333000181 não encontrado em Minha Receita.";
        QTest::newRow("Minha Receita invalid")
            << CnpjProvider::MinhaReceita << 400
            << QByteArray(R"({"message":"CNPJ 11.222.333/0001-81 inválido."})") << json
            << "Minha Receita recusou o CNPJ 11222333000181 como inválido.";
        QTest::newRow("Minha Receita rate limit")
            << CnpjProvider::MinhaReceita << 429 << QByteArray() << text
            << "Minha Receita atingiu o limite de consultas";
        // This parses as JSON but is an array, not an object, so valid syntax alone must not be
        // taken for a company.
        QTest::newRow("Minha Receita JSON that is no company")
            << CnpjProvider::MinhaReceita << 200 << QByteArray(R"(["11222333000181"])") << json
            << "Resposta inesperada de Minha Receita";
    }
    void refusalsCopyNothingAndSayWhy() {
        QFETCH(CnpjProvider, provider);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(QString, says);
        FakeWebService fake;
        ScriptedAnswer a = answer(status, body);
        // Set by hand so that the HTML and plain text rows are served under their own type.
        a.contentType = contentType;
        fake.setAnswer(routeOf(provider, "11222333000181"), a);
        const QString error = lookupError(clientOn(fake), provider, "11222333000181");
        QVERIFY2(error.startsWith(says), qPrintable(error));
    }

    void unreachableOrSilentServiceFailsWithinTheTimeOut() {
        const ClosedPort closed;
        CnpjProviderClient client;
        client.setBaseUrl(CnpjProvider::BrasilAPI, closed.url());
        QString error = lookupError(client, CnpjProvider::BrasilAPI, "11222333000181");
        QVERIFY2(error.startsWith("Não foi possível consultar BrasilAPI: "), qPrintable(error));

        FakeWebService fake;
        // The body is a good answer, so the delay is the one thing that can make this lookup fail.
        ScriptedAnswer slow = answer(200, kBrasilApi);
        slow.delayMs = 5000;
        fake.setAnswer(routeOf(CnpjProvider::BrasilAPI, "11222333000181"), slow);
        client = clientOn(fake);
        // This must come after clientOn(), which sets 2000 and 3000 itself and would otherwise
        // override the shorter limits.
        client.setTimeoutsMs(500, 700);
        QElapsedTimer clock;
        clock.start();
        error = lookupError(client, CnpjProvider::BrasilAPI, "11222333000181");
        QVERIFY2(error.startsWith("Não foi possível consultar BrasilAPI: "), qPrintable(error));
        // The bound lies between the limits of 500 and 700 ms and the answer's delay of 5000 ms.
        // It leaves room for a slow machine, yet fails if the client waits for the answer.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    }

    void nenhumAndInvalidNumbersAskNobody() {
        FakeWebService fake;
        const CnpjProviderClient client = clientOn(fake);
        // Choosing no service is not an error: a valid number gives an empty optional and no
        // exception.
        QVERIFY(!client.consulta(CnpjProvider::Nenhum, "11222333000181").has_value());
        // Validation comes first, whatever the provider.
        for (CnpjProvider p :
             {CnpjProvider::Nenhum, CnpjProvider::BrasilAPI, CnpjProvider::CNPJWS}) {
            QVERIFY_THROWS_EXCEPTION(CnpjError, client.consulta(p, "EditCNPJ"));
            // This number has the right length and alphabet and fails on its check digits alone,
            // so the full check has to run before the provider is looked at.
            QVERIFY_THROWS_EXCEPTION(CnpjError, client.consulta(p, "12ABC34501DE42"));
        }
        // The fake stands in for all four services, so an empty list covers every lookup made
        // above.
        QVERIFY(fake.requests().empty());
    }

    void providerListAndAddresses() {
        QCOMPARE(cnpjProviderNames(), (QStringList{"cwsNenhum", "cwsBrasilAPI", "cwsReceitaWS",
                                                   "cwsCNPJWS", "cwsMinhaReceita"}));
        // Cleared first, because a value left in the environment of whoever runs the tests would
        // replace the public address expected next.
        qunsetenv("TARNVIK_CNPJ_CNPJWS_URL");
        QCOMPARE(CnpjProviderClient().baseUrl(CnpjProvider::CNPJWS),
                 QStringLiteral("https://publica.cnpj.ws/cnpj/"));
        QCOMPARE(CnpjProviderClient().baseUrl(CnpjProvider::BrasilAPI),
                 QStringLiteral("https://brasilapi.com.br/api/cnpj/v1/"));
        // A franchise mirror named in the environment replaces the public address.
        qputenv("TARNVIK_CNPJ_CNPJWS_URL", "https://cnpj.example.franquia/v1");
        // The variable was given without a closing slash and the address comes back with one, so
        // the number can be appended directly.
        QCOMPARE(CnpjProviderClient().baseUrl(CnpjProvider::CNPJWS),
                 QStringLiteral("https://cnpj.example.franquia/v1/"));
        qunsetenv("TARNVIK_CNPJ_CNPJWS_URL");
    }
};

// The guiless main creates a QCoreApplication, which gives the network code its event loop without
// needing a display.
QTEST_GUILESS_MAIN(CnpjTest)
#include "cnpj_test.moc"
