// The demo franchise web service over real HTTP on loopback, through the
// terminal's own request channel: what it acknowledges, what it keeps when
// an answer is lost, what it refuses, and the form of the data it hands out.
#include "demo/demo_catalogue.h"
#include "demo/demo_service.h"
#include "web/web_channel.h"

#include <QRegularExpression>
#include <QtTest>
#include <algorithm>
#include <set>

using tarnvik::HttpError;
using tarnvik::WebChannel;
using namespace tarnvik::demo;

namespace {

// A live service and a terminal channel aimed at it, in one object. A test talks to it through
// url() and post(), then looks past HTTP into service.store() to see what was really kept. The
// tests build a new one for each scenario, so the store starts empty and the counts they check are
// exact. Members are destroyed in reverse order, so the channel goes before the service it talks
// to.
struct Running {
    explicit Running(FaultOptions faults = {}) : service(faults) {
        // Port 0 leaves the choice of a free port to the system, so test processes running side by
        // side do not collide. start() returns the port that url() then needs.
        port = service.start(0);
        channel.setTimeoutsMs(5000, 5000);
    }
    QString url(const char* route) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(route));
    }
    // Sends the body as JSON text and parses the answer. When the channel throws HttpError,
    // neither the status nor an answer is recorded, so lastStatus still holds the value of the
    // previous call.
    json post(const char* route, const json& body) {
        const tarnvik::HttpAnswer answer =
            channel.post(url(route), QByteArray::fromStdString(body.dump()));
        lastStatus = answer.status;
        // With exceptions switched off, an answer that is not JSON gives a discarded value instead
        // of a parse error.
        return json::parse(answer.body.toStdString(), nullptr, false);
    }
    DemoService service;
    WebChannel channel;
    int port = 0;
    long lastStatus = 0;
};

// The smallest sale these tests send. Day and hostname are fixed, so a single delete request can
// match several sales; only franchise, branch and number vary. Numbers and amounts travel as text,
// the amount with a decimal comma.
json sale(const char* franquia, const char* filial, const char* numFat) {
    return {{"franquia", franquia},
            {"filial_id", filial},
            {"num_fat", numFat},
            {"dt_venda", "2024-06-11"},
            {"hostname", "CAIXA-01"},
            {"vendedor_id", "1"},
            {"total_pagar", "12,50"},
            {"produtos", json::array({json::object()})},
            {"vendascartao", json::array()}};
}

// Strict on purpose: at() throws when the list, the element or the member is absent, and get()
// throws when the web number arrives as a JSON string instead of a number.
long long webNumber(const json& answer, std::size_t i = 0) {
    return answer.at("vendas_recebidas").at(i).at("num_fat_web").get<long long>();
}

} // namespace

class DemoServerTest : public QObject {
    Q_OBJECT

  private slots:
    // Follows one numbering through first send, repeat, new sales, delete and re-send. With n as
    // the first web number, the steps give n, n, n + 1 and n + 2, then n + 3 after the delete.
    void salesKeepTheirWebNumberWhenSentAgain() {
        Running s;
        const json first = s.post("delphi/vendaspdv/", json::array({sale("KOVRA", "1", "3501")}));
        QCOMPARE(s.lastStatus, 200L);
        QCOMPARE(first["vendas_recebidas"][0]["num_fat"].get<std::string>(), std::string("3501"));
        const long long n = webNumber(first);

        // The same sale again, its number written another way: same web number.
        const json again = s.post("delphi/vendaspdv/", json::array({sale("KOVRA", "01", "03501")}));
        // Branch "01" and number "03501" identify the same sale as "1" and "3501", yet the answer
        // must echo the number as it was written in this request, because the sender looks for its
        // own spelling.
        QCOMPARE(webNumber(again), n);
        QCOMPARE(again["vendas_recebidas"][0]["num_fat"].get<std::string>(), std::string("03501"));

        // Another sale, and the same local number in another branch, are new sales.
        const json two =
            s.post("delphi/vendaspdv/",
                   json::array({sale("KOVRA", "1", "3502"), sale("KOVRA", "2", "3501")}));
        QCOMPARE(two["vendas_recebidas"].size(), std::size_t(2));
        // The repeat used up no number, so the next sale gets n + 1. Within one request, numbers
        // follow the order of the array.
        QCOMPARE(webNumber(two, 0), n + 1);
        QCOMPARE(webNumber(two, 1), n + 2);
        QCOMPARE(s.service.store().sales().size(), std::size_t(3));
        // The first sale is still at the front, and the repeat raised its counter instead of
        // adding a second entry.
        QCOMPARE(s.service.store().sales().front().timesReceived, 2);

        // Deleted for a re-send: the sale comes back as a new one.
        const json deleted = s.post("delphi/deletevendashostname", {{"franquia", "KOVRA"},
                                                                    {"filial_id", "1"},
                                                                    {"hostname", "CAIXA-01"},
                                                                    {"dt_venda", "2024-06-11"},
                                                                    {"operadorid", "1"}});
        QCOMPARE(deleted["retorno"], json(true));
        // Of the three sales kept, 3501 and 3502 of branch 1 match. Number 3501 of branch 2 has
        // the same day and hostname but stays, because the branch differs.
        QCOMPARE(deleted["apagadas"], json(2));
        const json resent = s.post("delphi/vendaspdv/", json::array({sale("KOVRA", "1", "3501")}));
        // Deleting gives no numbers back: 3501 had n before, but n to n + 2 were already issued.
        QCOMPARE(webNumber(resent), n + 3);
        // The page and received.json list the delete.
        const json listed = s.service.store().received()["exclusoes"];
        QCOMPARE(listed.size(), std::size_t(1));
        QCOMPARE(listed[0]["o_que"], json("vendas"));
        QCOMPARE(listed[0]["hostname"], json("CAIXA-01"));
        QCOMPARE(listed[0]["apagadas"], json(2));
    }

    // Withdrawals are acknowledged by their own id instead of by a web number. A repeat is counted
    // on the stored entry, and a delete must match the hostname as well as the branch and day.
    void withdrawalsAcknowledgedByIdAndDeletedByDay() {
        Running s;
        const json w1 = {{"franquia", "KOVRA"},  {"filial_id", "1"},    {"id", "7"},
                         {"data", "2024-06-11"}, {"valor", "1.234,50"}, {"hostname", "CAIXA-01"}};
        json w2 = w1;
        w2["id"] = "2.5"; // not a whole number: refused, not acknowledged
        const json answer = s.post("delphi/sangriaspdv/", json::array({w1, w2}));
        // Comparing the whole list also proves that "2.5" is absent from it. The refused entry
        // does not stop its valid neighbour in the same request from being stored.
        QCOMPARE(answer["sangrias_recebidas"], json::parse(R"([{"id":"7"}])"));
        QCOMPARE(answer["sangrias_recusadas"].size(), std::size_t(1));
        s.post("delphi/sangriaspdv/", json::array({w1}));
        QCOMPARE(s.service.store().withdrawals().size(), std::size_t(1));
        QCOMPARE(s.service.store().withdrawals().front().timesReceived, 2);

        const json other = s.post("delphi/sangriaspdvDel", {{"franquia", "KOVRA"},
                                                            {"filial_id", "1"},
                                                            {"hostname", "CAIXA-02"},
                                                            {"data", "2024-06-11"}});
        // The withdrawal came from CAIXA-01, so a delete for CAIXA-02 on the same day removes
        // nothing.
        QCOMPARE(other["apagadas"], json(0));
        const json mine = s.post("delphi/sangriaspdvDel", {{"franquia", "KOVRA"},
                                                           {"filial_id", "1"},
                                                           {"hostname", "CAIXA-01"},
                                                           {"data", "2024-06-11"}});
        QCOMPARE(mine["apagou"], json(true));
        QVERIFY(s.service.store().withdrawals().empty());
        const auto deletions = s.service.store().deletions();
        // Both deletes are logged in call order, including the one that removed nothing, so index
        // 1 is the delete that took the withdrawal away.
        QCOMPARE(deletions.size(), std::size_t(2));
        QCOMPARE(deletions[1].what, std::string("sangrias"));
        QCOMPARE(deletions[1].removed, std::size_t(1));
    }

    void badBodiesAreRefusedAndStoreNothing_data() {
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("sales not JSON") << QByteArray("delphi/vendaspdv/") << QByteArray("[{");
        QTest::newRow("sales as an object")
            << QByteArray("delphi/vendaspdv/") << QByteArray(R"({"num_fat":"1"})");
        QTest::newRow("withdrawals as an object")
            << QByteArray("delphi/sangriaspdv/") << QByteArray(R"({"id":"1"})");
        // The delete body used for sales elsewhere in this class, less its hostname. Without that
        // member the request must be refused, not widened to every terminal of the branch.
        QTest::newRow("delete without hostname")
            << QByteArray("delphi/deletevendashostname")
            << QByteArray(R"({"franquia":"KOVRA","filial_id":"1","dt_venda":"2024-06-11",)"
                          R"("operadorid":"1"})");
        QTest::newRow("products for no branch")
            << QByteArray("delphi/getprodutospdvquelmaris") << QByteArray(R"({"franquia":"K"})");
    }
    void badBodiesAreRefusedAndStoreNothing() {
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, body);
        Running s;
        // Goes straight to the channel because Running::post would dump a json value, and "[{" can
        // only be sent as raw bytes. A 400 comes back as an ordinary answer here, not as an
        // HttpError.
        const tarnvik::HttpAnswer answer = s.channel.post(s.url(route.constData()), body);
        QCOMPARE(answer.status, 400L);
        const json parsed = json::parse(answer.body.toStdString(), nullptr, false);
        QVERIFY(parsed.is_object());
        // A missing "erro" falls back to an empty string, so this check fails for an error without
        // a text as well as for an empty one.
        QVERIFY(!parsed.value("erro", std::string()).empty());
        QVERIFY(s.service.store().sales().empty());
        QVERIFY(s.service.store().withdrawals().empty());
    }

    // The options are shares of requests, and 1.0 makes the fault hit every one, so nothing here
    // depends on chance. A dropped answer comes after the sale is stored; the 500 and the HTML
    // page come instead of storing it.
    void faults() {
        const json one = json::array({sale("KOVRA", "1", "3501")});

        FaultOptions drop;
        drop.drop = 1.0;
        Running dropped(drop);
        // The answer is lost twice, but the sale is kept once, with one number.
        QVERIFY_THROWS_EXCEPTION(HttpError, dropped.post("delphi/vendaspdv/", one));
        QVERIFY_THROWS_EXCEPTION(HttpError, dropped.post("delphi/vendaspdv/", one));
        QCOMPARE(dropped.service.store().sales().size(), std::size_t(1));
        QCOMPARE(dropped.service.store().sales().front().timesReceived, 2);

        FaultOptions fail;
        fail.fail500 = 1.0;
        Running failing(fail);
        QVERIFY_THROWS_EXCEPTION(HttpError, failing.post("delphi/vendaspdv/", one));
        // Unlike the dropped answer, this failure leaves nothing behind, so a later send would be
        // the first one the store sees.
        QVERIFY(failing.service.store().sales().empty());

        FaultOptions html;
        html.nonJson = 1.0;
        Running page(html);
        // The raw answer is needed: Running::post would turn the page into a discarded value and
        // lose its text. The status is 200, so only the body shows that the sale was not taken.
        const tarnvik::HttpAnswer answer =
            page.channel.post(page.url("delphi/vendaspdv/"), QByteArray::fromStdString(one.dump()));
        QCOMPARE(answer.status, 200L);
        QVERIFY(answer.body.startsWith("<!DOCTYPE html>"));
        QVERIFY(page.service.store().sales().empty());

        FaultOptions tooMuch;
        tooMuch.drop = 0.6;
        tooMuch.fail500 = 0.6;
        // Each share is below 1, but together they come to 1.2, more than all requests. problem()
        // must report that, and no service is started with these options.
        QVERIFY(!tooMuch.problem().empty());
    }

    void headAnswersOnAnyPath() {
        Running s;
        QCOMPARE(tarnvik::probeHead(s.url(""), 2000, 2000), 200L);
        QCOMPARE(tarnvik::probeHead(s.url("any/where"), 2000, 2000), 200L);
    }

    void catalogueInTheFormsTheTerminalReads() {
        Running s;
        const tarnvik::HttpAnswer answer = s.channel.post(
            s.url("delphi/getprodutospdvquelmaris"),
            R"({"franquia":"KOVRA","filial_id":"1","sincronizado_em":"2024-06-11"})");
        QCOMPARE(answer.status, 200L);
        // The cast matters where char is signed: byte 0xC3 would be -61 there and pass as less
        // than 0x80.
        QVERIFY2(std::all_of(answer.body.begin(), answer.body.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
                 "answers are plain ASCII");
        // Prices are JSON numbers written with a decimal point.
        const QString text = QString::fromLatin1(answer.body);
        // Two counts are compared: prices in the wanted form, and all occurrences of the key. A
        // price written as 12 or as "12.50" in quotes adds to the second count only.
        QCOMPARE(text.count(QRegularExpression(R"("preco_vv":\d+\.\d+[,}])")),
                 text.count(QStringLiteral("\"preco_vv\"")));

        const json body = json::parse(answer.body.toStdString());
        QCOMPARE(body["retorno"], json(true));
        const json& products = body["produtos"];
        // A lower bound, which also keeps the loop below from passing on an empty list.
        QVERIFY(products.size() >= 200);
        // Sets drop duplicates, so sizes equal to the product count after the loop prove that each
        // barcode and each id occurs once.
        std::set<std::string> eans;
        std::set<int> ids;
        for (const json& p : products) {
            QVERIFY(isValidEan13(p["prod_cod_barra"].get<std::string>()));
            eans.insert(p["prod_cod_barra"].get<std::string>());
            ids.insert(p["prod_id"].get<int>());
            const bool weighed = p["prod_usa_balanca"] == "S";
            QCOMPARE(p["prod_und_varejo"], json(weighed ? "KG" : "UN"));
            QVERIFY(p["prod_aliq_icms"].is_number_integer());
            // size() counts UTF-8 bytes of the decoded text, so an accented letter takes two of
            // the 150.
            QVERIFY(p["prod_descr"].get<std::string>().size() <= 150);
        }
        QCOMPARE(eans.size(), products.size());
        QCOMPARE(ids.size(), products.size());
        // The same catalogue every time.
        QCOMPARE(demoProducts(1), products);

        const json clients =
            s.post("delphi/getclientes", {{"franquia", "KOVRA"}, {"filial_id", "1"}});
        QCOMPARE(clients["qtde"].get<std::size_t>(), clients["dados"].size());
        const QRegularExpression birth(QStringLiteral(R"(^\d\d/\d\d/\d{4}$)"));
        const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"));
        // Counted so that the catalogue is sure to hold at least one client without a birth date,
        // the case a reader of this list must cope with.
        int nullBirths = 0;
        for (const json& c : clients["dados"]) {
            QVERIFY(c["cliente_id"].is_number_integer());
            if (c["dt_nascimento"].is_null())
                ++nullBirths;
            else
                QVERIFY(birth.match(QString::fromStdString(c["dt_nascimento"])).hasMatch());
            QVERIFY(stamp.match(QString::fromStdString(c["dt_cadastro"])).hasMatch());
            // Only the change stamp may be null; the registration stamp above must always be a
            // string in the same form.
            QVERIFY(c["dt_altera"].is_null() ||
                    stamp.match(QString::fromStdString(c["dt_altera"])).hasMatch());
            QVERIFY(QString::fromStdString(c["telefone"]).size() <= 15);
        }
        QVERIFY(nullBirths > 0);
    }
};

QTEST_GUILESS_MAIN(DemoServerTest)
#include "demo_server_test.moc"
