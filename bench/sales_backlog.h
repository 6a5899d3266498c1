#pragma once
// What the sales benchmarks share: a backlog of sales seeded in one statement
// and a web service that acknowledges every sale it receives.
#include "support/fake_web_service.h"
#include "support/test_database.h"

#include <QString>

namespace tarnvik::bench {

inline const QString kSalesRoute = QStringLiteral("/delphi/vendaspdv/");

// Sales `first` .. `first` + n - 1 (NUM_FAT and CONTROLE), each with 3 items
// and 1 card payment, pending (`sincroniza` 0) or already sent (1), in one
// statement. seedSales adds the branch row with the first sale.
inline QString salesBlock(int n, int first = 1, int sincroniza = 0) {
    return QStringLiteral(
               "execute block as declare i integer = %2; begin while (i < %2 + %1) do begin "
               "insert into vendas (NUM_FAT, DATA, CLIENTEID, CLIENTE_CPF, CLIENTENOME, "
               "CLIENTE_TELEFONE, OPERADORID, QTDEITENS, TOTALPRODUTOS, TOTALDESCONTO, "
               "TOTALPAGAR, DINHEIRORECEBIDO, DINHEIRO, TROCO, CARTAO, PIX, DUPLICATA, HOSTNAME, "
               "QTDE_ICANCELADOS, SITUACAO, SINCRONIZA) values (:i, '2024-03-05', 12, "
               "'123.456.789-00', 'José da Silva Ação', '11999990000', 4, 3, 31.5, 0, 31.5, 50, "
               "20, 18.5, 11.5, 0, 0, 'CAIXA-01', 0, 1, %3); "
               "insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, QTDE, PVENDA, "
               "DESCONTO, TOTALPAGAR, SITUACAO, OPERADOR_SITUACAO) values (:i, 1, 'Café 500g', "
               "'UN', 1, 10.5, 0, 10.5, 1, 4); "
               "insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, QTDE, PVENDA, "
               "DESCONTO, TOTALPAGAR, SITUACAO, OPERADOR_SITUACAO) values (:i, 2, 'Açúcar 1kg', "
               "'UN', 2, 5.25, 0, 10.5, 1, 4); "
               "insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, QTDE, PVENDA, "
               "DESCONTO, TOTALPAGAR, SITUACAO, OPERADOR_SITUACAO) values (:i, 3, 'Queijo', "
               "'KG', 0.75, 14, 0, 10.5, 1, 4); "
               "insert into vendascartao (CONTROLE, NUM_FAT, CARTAO_ID, VALOR) values (:i, :i, "
               "3, 11.5); "
               "i = i + 1; end end")
        .arg(n)
        .arg(first)
        .arg(sincroniza);
}

inline void seedSales(test::SqlSeeder& db, int n, int first = 1, int sincroniza = 0) {
    if (first == 1)
        db.exec("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) values (7, 'FRQ01', 1, 0)");
    db.exec(salesBlock(n, first, sincroniza));
}

// The web service: acknowledges each sale with number 9000 + its number,
// after `delayMs`. It forgets each request once answered, so that its own
// memory stays out of the measurement.
class Service {
  public:
    explicit Service(int delayMs = 0) {
        test::ScriptedAnswer probe;
        probe.contentType = QStringLiteral("text/plain");
        web.setAnswer("/", probe);
        web.setHandler(kSalesRoute, [this, delayMs](const test::RecordedRequest& r) {
            web.clearRequests();
            const int at = r.body.indexOf("\"num_fat\":\"") + 11;
            const QByteArray n = r.body.mid(at, r.body.indexOf('"', at) - at);
            test::ScriptedAnswer a;
            a.body = "{\"vendas_recebidas\":[{\"num_fat\":\"" + n + "\",\"num_fat_web\":\"" +
                     QByteArray::number(9000 + n.toInt()) + "\"}]}";
            a.delayMs = delayMs;
            return a;
        });
    }

    test::FakeWebService web;
};

} // namespace tarnvik::bench
