// "Reenviar Vendas" against a real database and the fake web service: the
// refusals, the delete request and the local reset, the re-send document
// byte for byte, the acknowledgements, the scheduler, and what every kind
// of failure leaves behind.
#include "agent/sales_resend.h"
#include "agent/upload_pass.h"
#include "agent/withdrawals_resend.h"
#include "data/regional_format.h"
#include "support/resend_fixture.h"
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Operator 4 on the day: 201 and 202 sent from CAIXA-01, 203 sent and 204
// pending from CAIXA-02. Operator 5 on the day and operator 4 on another day
// must not be touched.
void seedTwoTerminals(ResendStore& s) {
    s.insertSale(201, 4, "CAIXA-01", 1);
    s.insertSale(202, 4, "CAIXA-01", 1);
    s.insertSale(203, 4, "CAIXA-02", 1);
    s.insertSale(204, 4, "CAIXA-02", 0);
    s.insertSale(205, 5, "CAIXA-01", 1);
    s.insertSale(206, 4, "CAIXA-01", 1, kDay.addDays(1));
}

const QMap<int, int> kAllSentButOne{{201, 1}, {202, 1}, {203, 1}, {204, 0}, {205, 1}, {206, 1}};

// A sale with NULLs of every kind, accents and 1234.5, re-sent alone.
void seedOddSale(ResendStore& s) {
    s.db().exec("insert into vendas (NUM_FAT, DATA, CLIENTEID, CLIENTE_CPF, CLIENTENOME, "
                "CLIENTE_TELEFONE, CLIENTE_FIDELIDADE, OPERADORID, QTDEITENS, TOTALPRODUTOS, "
                "TOTALDESCONTO, TOTALPAGAR, DINHEIRORECEBIDO, DINHEIRO, TROCO, CARTAO, PIX, "
                "DUPLICATA, HOSTNAME, QTDE_ICANCELADOS, SITUACAO, MOTIVO_SITUACAO, "
                "OPERADOR_SITUACAO, SINCRONIZA) values (301, '2024-03-05', NULL, NULL, "
                "'José Ação/Ltda', '99', 'S', 4, NULL, 1234.5, NULL, 1234.5, 2000, NULL, -0.5, "
                "1234.5, 1234567.25, 0, 'CAIXA-Ç', NULL, NULL, NULL, NULL, 1)");
    s.db().exec("insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, QTDE, PVENDA, "
                "DESCONTO, TOTALPAGAR, SITUACAO, MOTIVO_SITUACAO, OPERADOR_SITUACAO, HOSTNAME, "
                "TOTAL) values (301, 55, 'Café 1kg', 'UN', 1234.5, 1, NULL, 1234.5, 1, NULL, NULL, "
                "'CAIXA-Ç', 9999)");
    s.db().exec("insert into vendascartao (CONTROLE, NUM_FAT, CARTAO_ID, VALOR, DATA, OPERADORID, "
                "HOSTNAME, SINCRONIZA) values (1, 301, 3, 1234.5, '2024-03-05', 4, 'CAIXA-Ç', 1)");
}

const char* const kOddSaleDocument =
    R"([{"franquia":"FRQ01","filial_id":"7","num_fat":"301","dt_venda":"2024-03-05",)"
    R"("cliente_id":"0","cliente_cpf_cnpj":"","cliente_nome":"Jos\u00E9 A\u00E7\u00E3o\/Ltda",)"
    R"("qtde_itens":"0","total_prod":"1{g}234{d}50","total_desconto":"0{d}00",)"
    R"("total_pagar":"1{g}234{d}50","dinheiro_recebido":"2{g}000{d}00","dinheiro":"0{d}00",)"
    R"("troco":"-0{d}50","cartao":"1{g}234{d}50","pix":"1{g}234{g}567{d}25",)"
    R"("vlr_duplicata":"0{d}00","vendedor_id":"4","hostname":"CAIXA-\u00C7",)"
    R"("qtde_ICancelados":"0","situacao":"0","motivoSituacao":"","operadorSituacao":"0",)"
    R"("produtos":[{"prod_id":"55","prod_descr":"Caf\u00E9 1kg","prod_und":"UN",)"
    R"("qtde":"1{g}234{d}500","preco_unit":"1{d}00","desconto":"0{d}00",)"
    R"("total":"1{g}234{d}50","hostname":"CAIXA-\u00C7","situacao":"1","motivoSituacao":"",)"
    R"("operadorSituacao":"0"}]}])";

QByteArray expected(const char* pattern, QChar grouping, QChar decimal) {
    return QString::fromLatin1(pattern)
        .replace(QStringLiteral("{g}"), grouping)
        .replace(QStringLiteral("{d}"), decimal)
        .toLatin1();
}

} // namespace

class SalesResendTest : public QObject {
    Q_OBJECT
  private slots:
    // The whole command on two terminals: only the first selected sale's
    // terminal is deleted and reset; the operator's pending sales of every
    // terminal are re-sent; the scheduler is paused meanwhile and resumed.
    void twoTerminalsOnOneDate() {
        ResendStore s;
        seedTwoTerminals(s);
        s.approveNext();
        QStringList progress;
        QObject::connect(&s.tc.board, &ProgressBoard::progressChanged,
                         [&](const QString& text, int, int, int) {
                             if (progress.isEmpty() || progress.last() != text)
                                 progress << text;
                         });
        bool pausedWhileSending = true;
        QObject::connect(&s.tc.board, &ProgressBoard::logAppended, [&](const QString&) {
            pausedWhileSending = pausedWhileSending && !s.tc.scheduler.uploadTimerEnabled() &&
                                 !s.tc.scheduler.countdownTimerEnabled() &&
                                 s.tc.board.countdown() == "Pause";
        });

        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Done);

        const auto deletes = s.web.requestsTo(kDeleteSalesRoute);
        QCOMPARE(deletes.size(), size_t(1));
        QCOMPARE(deletes[0].body,
                 QByteArray(R"({"franquia":"FRQ01","filial_id":"7","hostname":"CAIXA-01",)"
                            R"("dt_venda":"2024-03-05","operadorid":"4"})"));
        QCOMPARE(deletes[0].header("Content-Type"), QStringLiteral("application/json"));
        QCOMPARE(s.postedSales(), (QList<int>{201, 202, 204}));
        QVERIFY(pausedWhileSending);

        QCOMPARE(s.saleMarks(),
                 (QMap<int, int>{{201, 1}, {202, 1}, {203, 1}, {204, 1}, {205, 1}, {206, 1}}));
        // Card payments only have their marks reset, and only CAIXA-01's.
        QCOMPARE(s.cardMarks(),
                 (QMap<int, int>{{201, 0}, {202, 0}, {203, 1}, {204, 0}, {205, 1}, {206, 1}}));
        QCOMPARE(s.db().scalar("select NUM_FAT_WEB from vendas where NUM_FAT = 202").toInt(), 9202);
        QCOMPARE(s.db().scalar("select NUM_FAT_WEB from vendas where NUM_FAT = 203").toInt(), 303);

        QCOMPARE(progress, (QStringList{"Vendas do Operador ANA sendo Zeradas no Servidor Web",
                                        "Vendas do Operador ANA Zeradas no Servidor Web",
                                        "Reenviando 3 vendas do Operador ANA",
                                        "Sincronizado em: 09/03/2024 08:05:03"}));
        QCOMPARE(s.tc.board.progressMaximum(), 3);
        QCOMPARE(s.tc.board.progressValue(), 3);
        const QStringList log = s.tc.board.lines();
        QCOMPARE(log.mid(0, 3), (QStringList{"Preparando Componente para Reenviar Dados ...",
                                             "Criando arquivo JSON com os dados da venda ...",
                                             "Adicionando Venda 201 no arquivo JSON com os dados "
                                             "da venda ..."}));
        QCOMPARE(log[3], QStringLiteral("JSON Enviado ..."));
        QCOMPARE(log[4], QString());
        QCOMPARE(log[5].toLatin1(), s.web.requestsTo(kSalesRoute)[0].body);
        QCOMPARE(log.mid(6, 3), (QStringList{"Recebendo resposta do Servidor ...", "",
                                             R"([{"num_fat":"201","num_fat_web":9201}])"}));
        QCOMPARE(log.size(), 2 + 3 * 7);

        QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::Information);
        QCOMPARE(s.tc.dialogs.shown[0].caption, QStringLiteral("Atenção"));
        QCOMPARE(s.tc.dialogs.shown[0].text,
                 QStringLiteral("Tudo Certo, Vendas Sincronizadas com sucesso!"));
        QCOMPARE(s.permission.requests, 1);
        QVERIFY(s.schedulerResumed());
    }

    // The re-send document of a sale with NULLs, accents and 1234.5, under
    // Brazilian and English regional settings, byte for byte. Card payments
    // are not sent.
    void documentByteForByte_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QChar>("grouping");
        QTest::addColumn<QChar>("decimal");
        QTest::newRow("pt_BR") << "pt_BR" << QChar('.') << QChar(',');
        QTest::newRow("en_US") << "en_US" << QChar(',') << QChar('.');
    }
    void documentByteForByte() {
        QFETCH(QString, locale);
        QFETCH(QChar, grouping);
        QFETCH(QChar, decimal);
        ResendStore s;
        RegionalFormat::setCurrent(RegionalFormat::fromLocale(QLocale(locale)));
        seedOddSale(s);
        s.approveNext();
        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Done);
        const auto posts = s.web.requestsTo(kSalesRoute);
        QCOMPARE(posts.size(), size_t(1));
        QCOMPARE(posts[0].body, expected(kOddSaleDocument, grouping, decimal));
        QCOMPARE(s.web.requestsTo(kDeleteSalesRoute)[0].body,
                 QByteArray(R"({"franquia":"FRQ01","filial_id":"7","hostname":"CAIXA-\u00C7",)"
                            R"("dt_venda":"2024-03-05","operadorid":"4"})"));
        QCOMPARE(s.cardMarks().value(301), 0);
        QCOMPARE(s.saleMarks().value(301), 1);
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
    }

    // Refusals in their order, each with its box or none; nothing is asked
    // of the server and no mark changes. Refusals after the pause leave the
    // scheduler running again (it used to stay stopped).
    void refusals_data() {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("operador");
        QTest::addColumn<QString>("password"); // empty: the close box
        QTest::addColumn<int>("envia");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("paused");
        const QString client = QStringLiteral("este terminal não está habilitado a fazer este tipo "
                                              "de procedimento,você pode fazer o reenvio pelo "
                                              "servidor");
        QTest::newRow("client terminal")
            << "0" << kDay << 4 << "" << 1 << "u" << 0 << client << false;
        QTest::newRow("no date") << "1" << QDate() << 4 << "" << 1 << "u" << 0
                                 << "Digite a data do Caixa" << false;
        QTest::newRow("supervisor not found, closed")
            << "1" << kDay << 4 << "" << 1 << "u" << 1 << "" << false;
        QTest::newRow("branch may not send")
            << "2" << kDay << 4 << "4321" << 0 << "u" << 1 << "" << false;
        QTest::newRow("no base URL") << "1" << kDay << 4 << "4321" << 1 << "" << 1
                                     << "Parametros vFranquia/vBASEUrl estão incorretos!" << false;
        QTest::newRow("no sale of that operator on that date")
            << "1" << kDay << 7 << "4321" << 1 << "u" << 1
            << "não há vendas a ser sincronizadas neste periodo para este caixa" << true;
        QTest::newRow("nobody listed") << "1" << kDay << -1 << "4321" << 1 << "u" << 1
                                       << "não há vendas a ser sincronizadas neste periodo para "
                                          "este caixa"
                                       << true;
    }
    void refusals() {
        QFETCH(QString, terminal);
        QFETCH(QDate, date);
        QFETCH(int, operador);
        QFETCH(QString, password);
        QFETCH(int, envia);
        QFETCH(QString, url);
        QFETCH(int, asked);
        QFETCH(QString, box);
        QFETCH(bool, paused);
        ResendStore s(envia);
        seedTwoTerminals(s);
        s.tc.ctx.station.settings.vTERMINAL = terminal;
        if (url.isEmpty())
            s.tc.ctx.station.settings.vBASEUrl.clear();
        if (asked) {
            s.tc.dialogs.typeNext("1111"); // an operator, not a supervisor
            if (password.isEmpty())
                s.tc.dialogs.cancelNext();
            else
                s.tc.dialogs.typeNext(password);
        }
        const std::optional<int> op = operador < 0 ? std::nullopt : std::optional<int>(operador);

        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request(date, op)),
                 Outcome::Refused);
        QCOMPARE(s.permission.requests, asked);
        QVERIFY(s.tc.dialogs.scriptUsedUp());
        if (asked)
            QCOMPARE(s.permission.notFound, 1);
        if (box.isEmpty()) {
            QVERIFY(s.tc.dialogs.shown.empty());
        } else {
            QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
            QCOMPARE(s.tc.dialogs.shown[0].text, box);
            QCOMPARE(s.tc.dialogs.shown[0].caption, QStringLiteral("Atenção"));
            QCOMPARE(s.tc.dialogs.shown[0].icon, box.startsWith("Parametros")
                                                     ? UserDialogs::Icon::Error
                                                     : UserDialogs::Icon::Warning);
        }
        QVERIFY(s.web.requests().empty());
        QCOMPARE(s.saleMarks(), kAllSentButOne);
        QVERIFY(paused ? s.schedulerResumed() : s.schedulerUntouched());
        QVERIFY(!s.tc.ctx.resendFlag.busy());
    }

    // A delete that fails, however it fails, ends the command with its box
    // and re-sends nothing; the scheduler runs again. The terminal's sales
    // are pending locally from before the delete left, so a delete the
    // server carried out without the answer arriving never leaves them
    // marked as sent: the periodic upload sends them again. Only a failure
    // before anything left (a time-out setting that is not a number)
    // changes nothing at all.
    void failedDelete_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reset");
        QTest::newRow("status 500") << 500 << QByteArray(R"({"retorno":true})") << false << "5000"
                                    << "HTTP/1.1 500" << true;
        QTest::newRow("answer lost") << 200 << QByteArray() << true << "5000"
                                     << "" << true;
        QTest::newRow("answer not JSON")
            << 200 << QByteArray("<html>manutenção</html>") << false << "5000"
            << "não é um objeto JSON" << true;
        QTest::newRow("no retorno") << 200 << QByteArray(R"({"ok":1})") << false << "5000"
                                    << "retorno" << true;
        QTest::newRow("time-out setting not a number")
            << 200 << QByteArray(R"({"retorno":true})") << false << "30s"
            << "30s" << false;
    }
    void failedDelete() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, timeout);
        QFETCH(QString, message);
        QFETCH(bool, reset);
        ResendStore s;
        seedTwoTerminals(s);
        s.tc.ctx.station.settings.vTimeOut = timeout;
        ScriptedAnswer a = answer(status, body);
        a.dropConnection = drop;
        s.web.setAnswer(kDeleteSalesRoute, a);
        s.approveNext();

        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Refused);

        QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::None);
        QVERIFY2(s.tc.dialogs.shown[0].text.startsWith("Erro ao Limpar vendas no servidor "),
                 qPrintable(s.tc.dialogs.shown[0].text));
        QVERIFY2(s.tc.dialogs.shown[0].text.contains(message),
                 qPrintable(s.tc.dialogs.shown[0].text));
        QVERIFY(s.web.requestsTo(kSalesRoute).empty());
        QCOMPARE(s.web.requestsTo(kDeleteSalesRoute).size(), size_t(reset ? 1 : 0));
        QMap<int, int> sales = kAllSentButOne;
        QMap<int, int> cards = kAllSentButOne;
        if (reset)
            sales[201] = sales[202] = cards[201] = cards[202] = 0;
        QCOMPARE(s.saleMarks(), sales);
        QCOMPARE(s.cardMarks(), cards);
        QVERIFY(s.schedulerResumed());

        // The periodic upload then sends them, as it sends any pending sale.
        if (reset) {
            runUploadPass(s.ctx());
            QCOMPARE(s.saleMarks().value(201), 1);
            QCOMPARE(s.saleMarks().value(202), 1);
        }
    }

    // By the time the delete reaches the server the marks are already
    // pending and committed: a program stopped while the delete is on its
    // way, or its answer lost, leaves nothing deleted there and sent here.
    void marksArePendingBeforeTheDeleteLeaves() {
        ResendStore s;
        seedTwoTerminals(s);
        const QString path = s.tc.dbPath();
        QVariant pendingAtDelete;
        s.web.setHandler(kDeleteSalesRoute, [&](const RecordedRequest&) {
            SqlSeeder probe(path); // a connection of the server's own thread
            pendingAtDelete = probe.scalar("select count(*) from vendas where SINCRONIZA = 0 and "
                                           "HOSTNAME = 'CAIXA-01' and OPERADORID = 4");
            return answer(200, R"({"retorno":false})");
        });
        s.approveNext();
        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Done);
        QCOMPARE(pendingAtDelete.toInt(), 2);
        // "retorno" false still counts as a delete done: the sales are re-sent.
        QCOMPARE(s.postedSales(), (QList<int>{201, 202, 204}));
    }

    // A reset that fails stops the command before any delete is sent.
    void resetFailureSendsNoDelete() {
        ResendStore s;
        seedTwoTerminals(s);
        s.db().exec("drop table vendascartao");
        s.approveNext();
        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Refused);
        QVERIFY(s.tc.dialogs.shown[0].text.startsWith("Erro ao Limpar vendas no servidor "));
        QVERIFY(s.web.requests().empty());
        QVERIFY(s.schedulerResumed());
    }

    // The server stops answering in the middle of the re-send: the error
    // ends the command and reaches the window; what was acknowledged stays
    // marked, the rest stays pending, and the scheduler runs again.
    void resendFailsHalfWay_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::newRow("status 500") << 500 << QByteArray() << false;
        QTest::newRow("server gone") << 200 << QByteArray() << true;
        QTest::newRow("answer not JSON") << 200 << QByteArray("<html/>") << false;
        QTest::newRow("no vendas_recebidas") << 404 << QByteArray("{}") << false;
        // Only an answer that took the request may mark the sale it names.
        QTest::newRow("acknowledged under 404")
            << 404 << QByteArray(R"({"vendas_recebidas":[{"num_fat":"202","num_fat_web":"302"}]})")
            << false;
        QTest::newRow("number not whole")
            << 200 << QByteArray(R"({"vendas_recebidas":[{"num_fat":"202x","num_fat_web":"1"}]})")
            << false;
    }
    void resendFailsHalfWay() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        ResendStore s;
        seedTwoTerminals(s);
        int calls = 0;
        s.web.setHandler(kSalesRoute, [&](const RecordedRequest& r) {
            if (++calls == 1)
                return acknowledgeSales(r);
            ScriptedAnswer a = answer(status, body);
            a.dropConnection = drop;
            return a;
        });
        s.approveNext();
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 runSalesResend(s.ctx(), s.permission, ResendStore::request()));
        // (the HTTP client may try a dropped request once more on a fresh
        // connection; the command still ends at that sale)
        QCOMPARE(s.postedSales().mid(0, 2), (QList<int>{201, 202}));
        QVERIFY(!s.postedSales().contains(204));
        QCOMPARE(s.saleMarks(),
                 (QMap<int, int>{{201, 1}, {202, 0}, {203, 1}, {204, 0}, {205, 1}, {206, 1}}));
        QVERIFY(s.schedulerResumed());
        QVERIFY(!s.tc.ctx.resendFlag.busy());
    }

    // Sales the server does not acknowledge stay pending, and the final box
    // says how many instead of reporting success.
    void unacknowledgedSalesAreCounted() {
        ResendStore s;
        seedTwoTerminals(s);
        s.web.setHandler(kSalesRoute, [](const RecordedRequest& r) {
            if (r.body.contains(R"("num_fat":"202")"))
                return answer(200, R"({"vendas_recebidas":[]})");
            return acknowledgeSales(r);
        });
        s.approveNext();
        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Done);
        QCOMPARE(s.saleMarks().value(202), 0);
        QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::Warning);
        QCOMPARE(s.tc.dialogs.shown[0].text,
                 QStringLiteral("Reenvio concluído, mas 1 venda(s) deste operador e data não foram "
                                "confirmadas pelo servidor e continuam pendentes; o envio "
                                "automático vai enviá-las."));
        QVERIFY(s.schedulerResumed());
    }

    // An answer naming other sales marks none of them: not another
    // operator's synchronised sale (its web number stays), not a sale that
    // was never sent; the sale the request carried stays pending.
    void answerNamingOtherSalesMarksNothingElse() {
        ResendStore s;
        seedTwoTerminals(s);
        s.insertSale(207, 5, "CAIXA-01", 0);
        s.web.setHandler(kSalesRoute, [](const RecordedRequest& r) {
            if (r.body.contains(R"("num_fat":"202")"))
                return answer(200, R"({"vendas_recebidas":[{"num_fat":"205","num_fat_web":"9"},)"
                                   R"({"num_fat":"207","num_fat_web":"8"}]})");
            return acknowledgeSales(r);
        });
        s.approveNext();
        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Done);
        QCOMPARE(s.saleMarks().value(202), 0);
        QCOMPARE(s.saleMarks().value(207), 0);
        QCOMPARE(s.db().rows("select NUM_FAT_WEB from vendas where NUM_FAT = 205")[0][0].toInt(),
                 305);
        QCOMPARE(s.saleMarks().value(201), 1);
        QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::Warning);
    }

    // The re-send cut short at any of its requests (the connection dropped
    // there, as when the program or the network stops) leaves every sale
    // either pending or acknowledged after the delete; none is deleted on the
    // server and marked sent here.
    void stoppedAnywhereLosesNothing() {
        for (int stopAt = 1; stopAt <= 3; ++stopAt) {
            ResendStore s;
            seedTwoTerminals(s);
            auto requests = std::make_shared<std::atomic<int>>(0);
            auto cut = [requests, stopAt](auto&& onward) {
                return [requests, stopAt, onward](const RecordedRequest& r) {
                    if (++*requests == stopAt) {
                        ScriptedAnswer dropped;
                        dropped.dropConnection = true;
                        return dropped;
                    }
                    return onward(r);
                };
            };
            s.web.setHandler(kDeleteSalesRoute, cut([](const RecordedRequest&) {
                                 return answer(200, R"({"retorno":true})");
                             }));
            s.web.setHandler(kSalesRoute, cut(acknowledgeSales));
            s.approveNext();
            try {
                runSalesResend(s.ctx(), s.permission, ResendStore::request());
            } catch (const std::exception&) {
                // a dropped sale request ends the re-send with its error
            }
            const QList<int> posted = s.postedSales();
            for (int numFat : {201, 202}) {
                const bool marked = s.saleMarks().value(numFat) == 1;
                QVERIFY2(!marked || posted.contains(numFat),
                         qPrintable(QStringLiteral("stop %1: sale %2 marked, never re-sent")
                                        .arg(stopAt)
                                        .arg(numFat)));
            }
            QVERIFY(s.schedulerResumed());
        }
    }

    // The re-send selection counts only the operator's pending sales of the
    // date; when the reset found none of them (the first sale has no
    // terminal name) there is nothing to send.
    void nothingPendingAfterTheReset() {
        ResendStore s;
        s.db().exec("insert into vendas (NUM_FAT, DATA, OPERADORID, HOSTNAME, SINCRONIZA) values "
                    "(401, '2024-03-05', 4, NULL, 1)");
        s.approveNext();
        QCOMPARE(runSalesResend(s.ctx(), s.permission, ResendStore::request()), Outcome::Done);
        QCOMPARE(s.tc.dialogs.shown.size(), size_t(1));
        QCOMPARE(s.tc.dialogs.shown[0].text, QStringLiteral("Não há dados a ser Sincronizados!"));
        QCOMPARE(s.tc.dialogs.shown[0].icon, UserDialogs::Icon::Information);
        QVERIFY(s.web.requestsTo(kSalesRoute).empty());
        QVERIFY(s.schedulerResumed());
    }
};

QTEST_GUILESS_MAIN(SalesResendTest)
#include "sales_resend_test.moc"
