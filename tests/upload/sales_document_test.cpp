// The sales document against a real database: member order, conversions,
// NULL rules and escapes, compared byte for byte.
#include "data/regional_format.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include "upload/resend_document.h"
#include "upload/sale_reads.h"
#include "upload/sales_document.h"
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// Sale 101: NULLs of every conversion, accents and a solidus in the client
// name, 1234.5 and a quantity of 2.5; the item's TOTAL differs from its
// TOTALPAGAR. Sale 102: NUM_FAT and DATA NULL, with item and card rows of
// NUM_FAT 0 that a NULL must not match. Sale 103: no items, no cards.
void seedSales(SqlSeeder& db) {
    // Every value here has its counterpart in kSale101, so the two change together. A NULL gives a
    // different text by column: CLIENTEID becomes "", TOTALDESCONTO becomes 0.00 in the current
    // format, SITUACAO becomes "0".
    db.exec("insert into vendas (NUM_FAT, DATA, CLIENTEID, CLIENTE_CPF, CLIENTENOME, "
            "CLIENTE_TELEFONE, CLIENTE_FIDELIDADE, OPERADORID, QTDEITENS, TOTALPRODUTOS, "
            "TOTALDESCONTO, TOTALPAGAR, DINHEIRORECEBIDO, DINHEIRO, TROCO, CARTAO, PIX, DUPLICATA, "
            "HOSTNAME, QTDE_ICANCELADOS, SITUACAO, MOTIVO_SITUACAO, OPERADOR_SITUACAO, SINCRONIZA, "
            "CONTROLE, HORARIO, PIXCHAVE) values (101, '2024-03-05', NULL, '123.456.789-00', "
            "'José Ação/Ltda \"X\"', NULL, 'S', 4, 1, 1234.5, NULL, 1234.5, 2000, NULL, -0.5, "
            "1234.5, 1234567.25, 0, 'CAIXA-01', NULL, NULL, NULL, NULL, 0, 77, '10:00', 'chave')");
    // The document's item "total" comes from TOTALPAGAR (2.5 x 493.8 = 1234.5), so 9999 turning up
    // would show that TOTAL was read instead. OPERADOR_SITUACAO is NULL here as in the sale, yet
    // the item sends "0" where the sale sends "".
    db.exec("insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, QTDE, PVENDA, "
            "DESCONTO, TOTALPAGAR, SITUACAO, MOTIVO_SITUACAO, OPERADOR_SITUACAO, HOSTNAME, TOTAL) "
            "values (101, 55, 'Café 1kg', 'UN', 2.5, 493.8, NULL, 1234.5, 1, NULL, NULL, "
            "'CAIXA-01', 9999)");
    db.exec("insert into vendascartao (CONTROLE, NUM_FAT, CARTAO_ID, VALOR, CARTAO_NOME) values "
            "(1, 101, 3, 1234.5, 'VISA')");

    db.exec("insert into vendas (NUM_FAT, DATA, TOTALPAGAR, SINCRONIZA) values (NULL, NULL, 1, 0)");
    db.exec("insert into vendaprodutos (NUM_FAT, PRODID, QTDE) values (0, 1, 1)");
    db.exec("insert into vendascartao (CONTROLE, NUM_FAT, CARTAO_ID, VALOR) values (2, 0, 1, 1)");

    db.exec("insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (103, '2023-12-31', 0)");
}

const char* const kSale101 =
    R"([{"franquia":"FRQ01","filial_id":"7","num_fat":"101","dt_venda":"2024-03-05",)"
    R"("cliente_id":"","cliente_cpf_cnpj":"123.456.789-00",)"
    "\"cliente_nome\":\"Jos\\u00E9 A\\u00E7\\u00E3o\\/Ltda \\\"X\\\"\",\"qtde_itens\":\"1\","
    R"("total_prod":"1234{d}50","total_desconto":"0{d}00","total_pagar":"1234{d}50",)"
    R"("dinheiro_recebido":"2000{d}00","dinheiro":"0{d}00","troco":"-0{d}50",)"
    R"("cartao":"1234{d}50","pix":"1234567{d}25","vlr_duplicata":"0{d}00","vendedor_id":"4",)"
    R"("hostname":"CAIXA-01","cliente_fidelidade":"S","cliente_telefone":"",)"
    R"("qtde_ICancelados":"0","situacao":"0","motivoSituacao":"","operadorSituacao":"",)"
    R"("produtos":[{"prod_id":"55","prod_descr":"Caf\u00E9 1kg","prod_und":"UN",)"
    R"("qtde":"2{d}500","preco_unit":"493{d}80","desconto":"0{d}00","total":"1234{d}50",)"
    R"("situacao":"1","motivoSituacao":"","operadorSituacao":"0"}],)"
    R"("vendascartao":[{"num_fat":"101","cartao_id":"3","vlr":"1234{d}50"}]}])";

// The NULL rules without items or cards: a NULL DATA goes out as 1899-12-30 and money as zero with
// two decimals, but "qtde_itens" is empty while "qtde_ICancelados" is "0".
const char* const kSaleNullNumber =
    R"([{"franquia":"FRQ01","filial_id":"7","num_fat":"","dt_venda":"1899-12-30",)"
    R"("cliente_id":"","cliente_cpf_cnpj":"","cliente_nome":"","qtde_itens":"",)"
    R"("total_prod":"0{d}00","total_desconto":"0{d}00","total_pagar":"1{d}00",)"
    R"("dinheiro_recebido":"0{d}00","dinheiro":"0{d}00","troco":"0{d}00","cartao":"0{d}00",)"
    R"("pix":"0{d}00","vlr_duplicata":"0{d}00","vendedor_id":"","hostname":"",)"
    R"("cliente_fidelidade":"","cliente_telefone":"","qtde_ICancelados":"0","situacao":"0",)"
    R"("motivoSituacao":"","operadorSituacao":"","produtos":[],"vendascartao":[]}])";

// Starts from the Brazilian settings and changes the two separators alone, so a difference between
// the two rows of documentsByteForByte can only come from them.
RegionalFormat decimalPoint() {
    RegionalFormat f = RegionalFormat::brazilian();
    f.decimalSeparator = QLatin1Char('.');
    // The patterns hold 1234567{d}25 with no grouping, so a thousands separator that reached the
    // document would fail the comparison in either format.
    f.thousandsSeparator = QLatin1Char(',');
    return f;
}

QByteArray expected(const char* pattern, QChar decimal) {
    // With a comma, "1234{d}50" becomes "1234,50". Latin-1 loses nothing because the patterns are
    // pure ASCII, accents being written as escapes.
    return QString::fromLatin1(pattern).replace(QStringLiteral("{d}"), decimal).toLatin1();
}

// Every row of `sql`, as the document reads its rows.
QList<QSqlRecord> records(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    QList<QSqlRecord> rows;
    // The record is taken while the query stands on its row and carries the field values with it,
    // so the list stays usable after the query is gone.
    while (q.next())
        rows.append(q.record());
    return rows;
}

// Every pending sale's document, keyed by its "num_fat" text, as the upload
// reads them. A pending row without a number is never read by the upload
// (no key names it); its document, with no items or payments since none can
// be matched to it, is keyed "".
QMap<QString, QByteArray> buildAll(AgentContext& ctx) {
    QMap<QString, QByteArray> docs;
    Database& database = ctx.station.database;
    PendingSaleReads reads(database);
    for (int numFat : database.readIntegers(sql::kPendingSaleKeys))
        docs.insert(QString::number(numFat),
                    reads.document(numFat, ctx.station.branch).value().serialize());
    // QString() and "" compare equal as map keys, which is how docs.value("") finds this document.
    // A second sale without a number would replace the first, so the seed holds just one.
    for (const QSqlRecord& sale : records(
             database.handle(), "select * from vendas where sincroniza = 0 and num_fat is null"))
        docs.insert(QString(), buildSaleDocument(sale, ctx.station.branch, {}, {}).serialize());
    return docs;
}

} // namespace

// Each test seeds a TestContext of its own. The current regional format is set through a static
// call and outlives a test, hence cleanup().
class SalesDocumentTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this after every data row, failed ones included. Without it the decimal point
    // row would leave its format behind for columnsByNameAnyCase, which expects commas.
    void cleanup() { RegionalFormat::setCurrent(RegionalFormat::brazilian()); }

    void documentsByteForByte_data() {
        QTest::addColumn<bool>("brazilian");
        QTest::newRow("pt_BR: decimal comma") << true;
        QTest::newRow("decimal point") << false;
    }
    void documentsByteForByte() {
        QFETCH(bool, brazilian);
        // Must come before buildAll(), since numbers are turned into text with the format current
        // at that moment.
        RegionalFormat::setCurrent(brazilian ? RegionalFormat::brazilian() : decimalPoint());
        const QChar d = brazilian ? QLatin1Char(',') : QLatin1Char('.');

        TestContext tc;
        tc.seedBranch(7, "FRQ01");
        seedSales(tc.seeder());

        const QMap<QString, QByteArray> docs = buildAll(tc.ctx);
        // Sales 101 and 103 plus the one keyed "".
        QCOMPARE(docs.size(), 3);
        QCOMPARE(docs.value("101"), expected(kSale101, d));
        QCOMPARE(docs.value(""), expected(kSaleNullNumber, d));
        QVERIFY(docs.value("103").contains(R"("dt_venda":"2023-12-31")"));
        QVERIFY(docs.value("103").endsWith(R"("produtos":[],"vendascartao":[]}])"));
        // The cast matters where char is signed: the first UTF-8 byte of an accented letter, 0xC3,
        // would read as -61, but as uchar it is 195 and fails the upper bound. Line breaks and
        // tabs fail the lower one.
        for (const QByteArray& doc : docs)
            for (char c : doc)
                QVERIFY(uchar(c) >= 32 && uchar(c) < 128);
    }

    // Columns are found by name in any letter case; a missing one is an
    // error that names it, and no document comes out.
    void columnsByNameAnyCase() {
        TestContext tc;
        tc.seedBranch(7, "FRQ01");
        seedSales(tc.seeder());
        QSqlQuery q(tc.ctx.station.database.handle());
        QVERIFY(q.exec("select * from vendas where num_fat = 101") && q.next());
        const QSqlRecord upper = q.record();
        QSqlRecord lower;
        // Reversing the columns makes any read by position pick up another column's value, so a
        // match proves the lookup goes by name.
        for (int i = upper.count() - 1; i >= 0; --i) { // other order, lower case
            QSqlField f = upper.field(i);
            f.setName(f.name().toLower());
            lower.append(f);
        }
        QSqlDatabase db = tc.ctx.station.database.handle();
        const QList<QSqlRecord> items =
            records(db, "select * from vendaprodutos where num_fat = 101");
        const QList<QSqlRecord> cards =
            records(db, "select * from vendascartao where num_fat = 101");
        // Only the sale record was renamed; items and cards keep the database's own names. The
        // comma relies on the Brazilian format being current.
        QCOMPARE(buildSaleDocument(lower, tc.ctx.station.branch, items, cards).serialize(),
                 expected(kSale101, QLatin1Char(',')));

        // Works on a copy with the original names, so the absent column is the only difference
        // from a sale that builds.
        QSqlRecord missing = upper;
        missing.remove(missing.indexOf("CLIENTENOME"));
        try {
            buildSaleDocument(missing, tc.ctx.station.branch, items, cards);
            // QFAIL records the failure and returns instead of throwing, so the catch below does
            // not swallow it.
            QFAIL("a sale without CLIENTENOME was built");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("CLIENTENOME"), e.what());
        }
    }

    // Each road reads the columns it takes and no other: the re-send's
    // document is made without the loyalty columns, which it does not send,
    // or DATA, for which it sends the chosen date; a column a road takes is
    // missed by name.
    void eachRoadReadsTheColumnsItTakes_data() {
        // "resend" picks the builder, "column" is removed from the sale, and "taken" tells whether
        // its absence must be an error.
        QTest::addColumn<bool>("resend");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("taken");
        QTest::newRow("pass, CLIENTE_FIDELIDADE") << false << "CLIENTE_FIDELIDADE" << true;
        QTest::newRow("pass, DATA") << false << "DATA" << true;
        QTest::newRow("re-send, CLIENTE_FIDELIDADE") << true << "CLIENTE_FIDELIDADE" << false;
        QTest::newRow("re-send, CLIENTE_TELEFONE") << true << "CLIENTE_TELEFONE" << false;
        QTest::newRow("re-send, DATA") << true << "DATA" << false;
        QTest::newRow("re-send, OPERADOR_SITUACAO") << true << "OPERADOR_SITUACAO" << true;
        QTest::newRow("both, TOTALPAGAR") << true << "TOTALPAGAR" << true;
    }
    void eachRoadReadsTheColumnsItTakes() {
        QFETCH(bool, resend);
        QFETCH(QString, column);
        QFETCH(bool, taken);
        TestContext tc;
        tc.seedBranch(7, "FRQ01");
        seedSales(tc.seeder());
        QSqlDatabase db = tc.ctx.station.database.handle();
        QSqlRecord sale = records(db, "select * from vendas where num_fat = 101").value(0);
        sale.remove(sale.indexOf(column));
        QByteArray document;
        QString error;
        try {
            // The date passed differs from the seeded DATA, 2024-03-05, so finding it in the
            // document shows that it came from the argument.
            document =
                resend
                    ? buildResendDocument(db, sale, tc.ctx.station.branch, "2024-03-09").serialize()
                    : buildSaleDocument(sale, tc.ctx.station.branch, {}, {}).serialize();
        } catch (const std::exception& e) {
            // The message holds an accented word, so it has to be decoded as UTF-8 to equal the
            // text expected below.
            error = QString::fromUtf8(e.what());
        }
        if (taken) {
            QCOMPARE(error, QStringLiteral("Campo '%1' não encontrado").arg(column));
        } else {
            // Checked before the document, so that an unexpected exception is reported by its own
            // message and not as a missing date in an empty document.
            QCOMPARE(error, QString());
            // Holds for re-sends only: a pass row with "taken" false would carry the sale's own
            // DATA and fail here.
            QVERIFY2(document.contains(R"("num_fat":"101","dt_venda":"2024-03-09")"),
                     document.constData());
        }
    }

    void pendingMeansSincronizaZero() {
        TestContext tc;
        tc.seedBranch();
        tc.seeder().execAll({"insert into vendas (NUM_FAT, SINCRONIZA) values (1, 0)",
                             "insert into vendas (NUM_FAT, SINCRONIZA) values (2, NULL)",
                             "insert into vendas (NUM_FAT, SINCRONIZA) values (3, 1)",
                             "insert into vendas (NUM_FAT, SINCRONIZA) values (4, 0)"});
        QList<int> seen = tc.ctx.station.database.readIntegers(sql::kPendingSaleKeys);
        // Sorted so that the test does not depend on the order in which the query returns the
        // keys.
        std::sort(seen.begin(), seen.end());
        // Sale 2 shows that a NULL SINCRONIZA does not count as 0. The parentheses keep the macro
        // from splitting its arguments at the comma inside the braces.
        QCOMPARE(seen, (QList<int>{1, 4}));
    }
};

// The guiless main runs on QCoreApplication and needs no display. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(SalesDocumentTest)
#include "sales_document_test.moc"
