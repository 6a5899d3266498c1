// The product download against a real Firebird database and the fake web
// service: what it sends and logs, how every key converts, insert or update
// by barcode, and what survives a failure part-way through the list.
#include "download/product_download.h"
#include "download/product_table.h"
#include "download/write_batch.h"
#include "support/download_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The product stored under `ean` as column -> value, empty when absent.
QVariantMap storedProduct(DownloadFixture& f, const QString& ean) {
    // convertsEveryKey looks its column up in the map by these names, so a column used by a new
    // data row must be listed here as well. A name that is not in the map gives an invalid
    // QVariant, which reads as 0 or as empty text in the comparison.
    static const QStringList columns{
        "ID",       "EAN",    "DESCRICAO",   "USABALANCA",     "UND",
        "CFOP",     "NCM",    "CST_ICMS",    "ALIQ_ICMS",      "PVENDA",
        "PATACADO", "PPRAZO", "QTDEATACADO", "LUCRO_UNITARIO", "GRUPO",
        "ESTOQUE"};
    // The barcode goes into the SQL text as it is, so it must not contain an apostrophe.
    return storedRow(f.db(), "produtos", columns, QStringLiteral("ean = '%1'").arg(ean));
}

int productCount(DownloadFixture& f) {
    return f.db().scalar("select count(*) from produtos").toInt();
}

// A failed QVERIFY or QCOMPARE returns from this helper alone. The calling test is marked as
// failed but still runs its remaining lines, so those must cope with a download that did not fail.
void expectFailed(DownloadFixture& f) {
    QVERIFY2(endsWithFailureLines(f.ctx().screen.board.lines()),
             qPrintable(f.ctx().screen.board.lines().join('\n')));
    QCOMPARE(f.ctx().screen.board.status(), QString("erro ao Sincronizar PDV!"));
    QVERIFY(f.ctx().screen.board.statusRed());
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, to fill its table of rows. The tests build their own DownloadFixture, and a data-driven
// one builds it anew for each row, so neither the database nor the screen carries over.
class ProductDownloadTest : public QObject {
    Q_OBJECT

  private slots:
    void sendsTheRequestAndLogsEveryStage() {
        DownloadFixture f;
        f.web.setAnswer(kProductsRoute,
                        ok(productsAnswer({product(1, "789100"), product(2, "789200")})));
        // A line already on the log shows that the download appends to the log and does not clear
        // it.
        f.ctx().screen.board.append("linha anterior");

        f.receiveProducts();

        const auto requests = f.web.requestsTo(kProductsRoute);
        QCOMPARE(requests.size(), size_t(1));
        QCOMPARE(requests[0].method, QString("POST"));
        // The comparison is byte for byte, so the order of the keys and the absence of blanks are
        // part of what is held. The same bytes are expected again below as a line of the log.
        const QByteArray expectedBody =
            R"({"franquia":"FRQ01","filial_id":"7","sincronizado_em":"2024-03-15"})";
        QCOMPARE(requests[0].body, expectedBody);
        QVERIFY(requests[0].header("Content-Type").startsWith("application/json"));

        // The whole log is compared in order, and the empty strings are lines of their own. The
        // count line comes after "Recebidos"; when retorno is not true the log ends at
        // "Recebidos", as retornoNotTrueProcessesNoList checks.
        const QStringList expectedLog{"linha anterior",
                                      "Preparando Componente para Atualizar Dados Operador...",
                                      QString::fromUtf8("Preparando cabeçalho da requisição"),
                                      "",
                                      QString::fromLatin1(expectedBody),
                                      "",
                                      "Conectando ao Servidor...",
                                      "",
                                      "Recebendo dados do Servidor...",
                                      "",
                                      "Recebidos",
                                      "2 Produtos Recebidos"};
        QCOMPARE(f.ctx().screen.board.lines(), expectedLog);
        QCOMPARE(f.ctx().screen.board.branchCaption(), QString("FRQ01"));
        QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));
        QVERIFY(!f.ctx().screen.board.statusRed());
        QCOMPARE(f.received, 2);
        QCOMPARE(productCount(f), 2);
        // The price list file is the last trace of a run that went through. The tests of failing
        // answers check that it is absent.
        QVERIFY(QFile::exists(f.priceListPath()));
    }

    // Every key with its conversion, as the terminals have always read them.
    void convertsEveryKey_data() {
        QTest::addColumn<QString>("key");
        // Raw holds the JSON text of the value exactly as it stands in the answer, so a string
        // must bring its own quotes: 12.5 is a number and "12.5" with quotes is a string.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("column");
        // The type held by the QVariant also picks the comparison: a double is compared as float,
        // an int as int, and the rest as text.
        QTest::addColumn<QVariant>("expected"); // invalid: the download fails

        // A default-constructed QVariant is invalid, and convertsEveryKey takes that as the sign
        // that the download must end with the error lines.
        const QVariant fails;
        // decimal: "." becomes ","; a decimal comma is read as such
        QTest::newRow("price number 12.5")
            << "preco_vv" << QByteArray("12.5") << "PVENDA" << QVariant(12.5);
        QTest::newRow("price number 12.50")
            << "preco_vv" << QByteArray("12.50") << "PVENDA" << QVariant(12.5);
        QTest::newRow("price string 12.5")
            << "preco_vv" << QByteArray("\"12.5\"") << "PVENDA" << QVariant(12.5);
        QTest::newRow("price string 12,5")
            << "preco_vv" << QByteArray("\"12,5\"") << "PVENDA" << QVariant(12.5);
        // With "." turned into ",", the text 1,234.50 becomes 1,234,50, which has two decimal
        // commas and is no number. Thousands separators are therefore not accepted.
        QTest::newRow("price 1,234.50 fails")
            << "preco_vv" << QByteArray("\"1,234.50\"") << "PVENDA" << fails;
        // A decimal key has no fallback value: null and empty text end the download here, while
        // the same null in prod_aliq_icms below gives 0.
        QTest::newRow("price null fails") << "preco_vv" << QByteArray("null") << "PVENDA" << fails;
        QTest::newRow("price empty fails") << "preco_vv" << QByteArray("\"\"") << "PVENDA" << fails;
        QTest::newRow("wholesale price 7")
            << "preco_va" << QByteArray("7") << "PATACADO" << QVariant(7.0);
        QTest::newRow("credit price fails")
            << "preco_vp" << QByteArray("\"abc\"") << "PPRAZO" << fails;
        QTest::newRow("quantity 0.25")
            << "qtde_atacado" << QByteArray("0.25") << "QTDEATACADO" << QVariant(0.25);
        QTest::newRow("profit -1,5")
            << "lucro_unit" << QByteArray("\"-1,5\"") << "LUCRO_UNITARIO" << QVariant(-1.5);
        // 1e40 fits a double but not a single-precision float, whose largest value is about
        // 3.4e38. The row expects such a value to end the download and not to be stored as
        // infinity.
        QTest::newRow("profit 1e40 fails")
            << "lucro_unit" << QByteArray("1e40") << "LUCRO_UNITARIO" << fails;
        // regional decimal or 0: the text unchanged, decimal comma only
        QTest::newRow("aliq 18") << "prod_aliq_icms" << QByteArray("18") << "ALIQ_ICMS"
                                 << QVariant(18.0);
        // A decimal comma can reach the download only inside a string, since a JSON number cannot
        // contain one.
        QTest::newRow("aliq 18,5")
            << "prod_aliq_icms" << QByteArray("\"18,5\"") << "ALIQ_ICMS" << QVariant(18.5);
        // Unlike the prices, this key does not get its "." turned into ",", so 18.5 is not
        // readable as a regional decimal and falls back to 0. Sharing the price conversion would
        // store 18.5 and change what the terminals get.
        QTest::newRow("aliq number 18.5 -> 0")
            << "prod_aliq_icms" << QByteArray("18.5") << "ALIQ_ICMS" << QVariant(0.0);
        QTest::newRow("aliq string 18.5 -> 0")
            << "prod_aliq_icms" << QByteArray("\"18.5\"") << "ALIQ_ICMS" << QVariant(0.0);
        QTest::newRow("aliq null -> 0")
            << "prod_aliq_icms" << QByteArray("null") << "ALIQ_ICMS" << QVariant(0.0);
        // integer or 0
        QTest::newRow("cfop 5102") << "prod_cfop" << QByteArray("5102") << "CFOP" << QVariant(5102);
        QTest::newRow("cfop string")
            << "prod_cfop" << QByteArray("\"5405\"") << "CFOP" << QVariant(5405);
        QTest::newRow("cfop null -> 0")
            << "prod_cfop" << QByteArray("null") << "CFOP" << QVariant(0);
        QTest::newRow("cfop empty -> 0")
            << "prod_cfop" << QByteArray("\"\"") << "CFOP" << QVariant(0);
        QTest::newRow("cfop letters -> 0")
            << "prod_cfop" << QByteArray("\"abc\"") << "CFOP" << QVariant(0);
        QTest::newRow("cst null -> 0")
            << "prod_cst_icms" << QByteArray("null") << "CST_ICMS" << QVariant(0);
        // The text 7.0 is not an integer even though its value is whole. This key falls back to 0,
        // whereas the same text in prod_id or prod_grupo_id ends the download.
        QTest::newRow("cst 7.0 -> 0")
            << "prod_cst_icms" << QByteArray("7.0") << "CST_ICMS" << QVariant(0);
        // integer
        QTest::newRow("id string") << "prod_id" << QByteArray("\"42\"") << "ID" << QVariant(42);
        QTest::newRow("id negative") << "prod_id" << QByteArray("-3") << "ID" << QVariant(-3);
        QTest::newRow("id null fails") << "prod_id" << QByteArray("null") << "ID" << fails;
        QTest::newRow("id 7.0 fails") << "prod_id" << QByteArray("7.0") << "ID" << fails;
        // 2147483648 is one more than the largest signed 32-bit integer, 2147483647, so this is
        // the first value that must be refused and not wrapped to a negative ID.
        QTest::newRow("id beyond 32 bits fails")
            << "prod_id" << QByteArray("2147483648") << "ID" << fails;
        QTest::newRow("group null fails")
            << "prod_grupo_id" << QByteArray("null") << "GRUPO" << fails;
        QTest::newRow("group 7.0 fails")
            << "prod_grupo_id" << QByteArray("\"7.0\"") << "GRUPO" << fails;
        // The lowest 32-bit integer is still accepted. It is written as -2147483647 - 1 because
        // the literal 2147483648 does not fit an int; the QVariant would then hold a wider type,
        // and the check would leave the Int branch.
        QTest::newRow("group -2147483648")
            << "prod_grupo_id" << QByteArray("-2147483648") << "GRUPO" << QVariant(-2147483647 - 1);
        // text: Windows-1252, cut to the column
        QTest::newRow("ncm null -> null")
            << "prod_ncm" << QByteArray("null") << "NCM" << QVariant("null");
        // JSON null is stored as the four letters null, not as an SQL NULL, which would read back
        // as empty text and fail the comparison.
        QTest::newRow("descr null -> null")
            << "prod_descr" << QByteArray("null") << "DESCRICAO" << QVariant("null");
        // The trailing zero shows that a number is stored with the characters it had in the
        // answer. Passing it through a double would give 1.5.
        QTest::newRow("descr number as written")
            << "prod_descr" << QByteArray("1.50") << "DESCRICAO" << QVariant("1.50");
        QTest::newRow("descr object -> empty")
            << "prod_descr" << QByteArray("{\"a\":1}") << "DESCRICAO" << QVariant("");
        QTest::newRow("descr cut to 150") << "prod_descr" << quoted(QString(160, 'D'))
                                          << "DESCRICAO" << QVariant(QString(150, 'D'));
        QTest::newRow("descr code page")
            << "prod_descr" << quoted(QString::fromUtf8("Café € \\u2603 a\\u00e7\\u00FAcar"))
            << "DESCRICAO" << QVariant(QString::fromUtf8("Café € ? açúcar"));
        QTest::newRow("unit cut to 3")
            << "prod_und_varejo" << QByteArray("\"UNID\"") << "UND" << QVariant("UNI");
        // The value true is taken as its text and cut to the column, which leaves the first
        // letter.
        QTest::newRow("scale true -> t")
            << "prod_usa_balanca" << QByteArray("true") << "USABALANCA" << QVariant("t");
    }
    void convertsEveryKey() {
        QFETCH(QString, key);
        QFETCH(QByteArray, raw);
        QFETCH(QString, column);
        QFETCH(QVariant, expected);

        DownloadFixture f;
        // One product is sent with a single key replaced, so the outcome depends on that key
        // alone.
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({product(5, "789500").set(key, raw)})));
        f.receiveProducts();

        // The row is found by barcode, so the rows that change prod_id find it too. A data row for
        // the barcode key itself would need another way to look it up.
        const QVariantMap row = storedProduct(f, "789500");
        if (!expected.isValid()) {
            expectFailed(f);
            // The last line of the log must name the key, so that someone reading it can tell
            // which value stopped the download.
            QVERIFY(f.ctx().screen.board.lines().last().contains(key));
            QVERIFY(row.isEmpty());
            // Without this return the checks for a successful run below would be applied to a
            // failed one.
            return;
        }
        QVERIFY2(!row.isEmpty(), qPrintable(f.ctx().screen.board.lines().join('\n')));
        QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));
        const QVariant stored = row.value(column);
        // Both sides are narrowed to float first, so a value that passed through single precision
        // still equals the double it is compared with.
        if (expected.typeId() == QMetaType::Double)
            QCOMPARE(float(stored.toDouble()), float(expected.toDouble()));
        else if (expected.typeId() == QMetaType::Int)
            QCOMPARE(stored.toInt(), expected.toInt());
        else
            QCOMPARE(stored.toString(), expected.toString());
    }

    // Three cases run in one list: 789100 is updated and its ID goes from 100 to 1, 789200 updates
    // the first of its two rows from 200 to 2, and 789300 is unknown and is inserted as 3.
    void updatesTheRowWithTheBarcodeIncludingItsId() {
        DownloadFixture f;
        f.db().execAll({
            "insert into produtos (ID, EAN, DESCRICAO, PVENDA, ESTOQUE, PRECO_COMPRAS, "
            "DT_CADASTRO) "
            "values (100, '789100', 'VELHO', 1, 5, 3, '2020-01-02')",
            // Two rows with one barcode: only the first is the product's.
            "insert into produtos (ID, EAN, DESCRICAO) values (200, '789200', 'PRIMEIRA')",
            "insert into produtos (ID, EAN, DESCRICAO) values (201, '789200', 'SEGUNDA')",
        });
        f.web.setAnswer(
            kProductsRoute,
            ok(productsAnswer({product(1, "789100"), product(2, "789200"), product(3, "789300")})));
        f.receiveProducts();
        QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));

        const auto rows = f.db().rows("select ID, EAN, DESCRICAO, PVENDA, ESTOQUE, PRECO_COMPRAS, "
                                      "DT_CADASTRO from produtos order by ID");
        // Sorted by their IDs after the run, the rows are 1, 2, 3 and 201, which fixes what each
        // index below refers to.
        QCOMPARE(rows.size(), 4);
        // The local row takes the franchise's id; what the download does not
        // write keeps its value.
        QCOMPARE(rows[0][0].toInt(), 1);
        QCOMPARE(rows[0][2].toString(), QString("PRODUTO 1"));
        QCOMPARE(float(rows[0][3].toDouble()), 10.5f);
        QCOMPARE(rows[0][4].toDouble(), 5.0);
        QCOMPARE(rows[0][5].toDouble(), 3.0);
        QCOMPARE(rows[0][6].toDate(), QDate(2020, 1, 2));
        QCOMPARE(rows[1][0].toInt(), 2);
        QCOMPARE(rows[1][2].toString(), QString("PRODUTO 2"));
        QCOMPARE(rows[2][0].toInt(), 3); // inserted
        // The download does not write ESTOQUE, so a row it inserts has no stock, while the updated
        // row above kept its 5.
        QVERIFY(rows[2][4].isNull());
        QCOMPARE(rows[3][0].toInt(), 201);
        QCOMPARE(rows[3][2].toString(), QString("SEGUNDA"));
    }

    // A barcode that comes twice in one list: the second one finds the row
    // that the first one inserted.
    void aBarcodeTwiceInOneListUpdatesTheRowJustInserted() {
        DownloadFixture f;
        f.web.setAnswer(kProductsRoute,
                        ok(productsAnswer({product(1, "789100"),
                                           product(2, "789100").set("prod_descr", "\"NOVA\"")})));
        f.receiveProducts();
        const auto rows = f.db().rows("select ID, DESCRICAO from produtos");
        // The row inserted for product 1 must be known to the lookup before product 2 is handled.
        // Otherwise 789100 would be inserted a second time under ID 2, and there would be two
        // rows.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), 2);
        QCOMPARE(rows[0][1].toString(), QString("NOVA"));
    }

    // Firebird compares texts without their trailing blanks, and so does the
    // lookup; a barcode longer than the column is stored cut, and found by
    // what was stored at the next download.
    void barcodeMatchingFollowsTheDatabase() {
        DownloadFixture f;
        // The stored barcode has two trailing blanks that the list does not send. The ID changing
        // from 50 to 5 shows that the row was matched and not doubled.
        f.db().exec("insert into produtos (ID, EAN, DESCRICAO) values (50, '789500  ', 'X')");
        const QByteArray list =
            productsAnswer({product(5, "789500"), product(6, "1234567890123456789")});
        f.web.setAnswer(kProductsRoute, ok(list));
        f.receiveProducts();
        QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));
        const auto rows = f.db().rows("select ID, EAN from produtos order by ID");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0][0].toInt(), 5);
        // Of the 19 digits sent, the first 15 are kept.
        QCOMPARE(rows[1][1].toString(), QString("123456789012345"));

        // The next run, with the long barcode's price changed, updates it.
        f.web.setAnswer(
            kProductsRoute,
            ok(productsAnswer({product(5, "789500"),
                               product(6, "1234567890123456789").set("preco_vv", "\"7.25\"")})));
        f.ctx().screen.board.clearLog();
        f.receiveProducts();
        QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));
        QVERIFY(!f.ctx().screen.board.statusRed());
        const auto again = f.db().rows("select ID, EAN, PVENDA from produtos order by ID");
        QCOMPARE(again.size(), 2);
        // The price is what proves the update. If the second run searched for all 19 digits it
        // would find nothing and try to insert under ID 6, which the stored row already has; the
        // product would be passed over, leaving two rows and the old price.
        QCOMPARE(float(again[1][2].toDouble()), 7.25f);
    }

    // A product the table cannot take because its ID belongs to another row
    // is said on the log and left out; the rest of the list is written, at
    // this run and at every later one.
    void aProductWhoseIdBelongsToAnotherRowIsPassedOver_data() {
        QTest::addColumn<QStringList>("local");
        // ids and eans run in parallel: item i of the list gets ids[i] and eans[i], so both need
        // the same length.
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QStringList>("eans");
        QTest::addColumn<QStringList>("passedOver");
        // The barcodes left in the table are read with order by EAN, so they must be given here in
        // that order, local rows included.
        QTest::addColumn<QStringList>("kept");
        // Inserted by its new barcode under the ID of a local row.
        QTest::newRow("barcode changed at the franchise")
            << QStringList{"insert into produtos (ID, EAN, DESCRICAO) values (5, 'ANTIGO', 'X')"}
            << QList<int>{10, 5, 11} << QStringList{"A", "B", "C"} << QStringList{"B"}
            << QStringList{"A", "ANTIGO", "C"};
        // One prod_id twice with two barcodes: the first one is written.
        QTest::newRow("two barcodes for one ID in the list")
            << QStringList{} << QList<int>{3, 3, 4} << QStringList{"A", "B", "C"}
            << QStringList{"B"} << QStringList{"A", "C"};
        // Found by its barcode, but its new ID is another row's.
        QTest::newRow("row found by barcode takes another row's ID")
            << QStringList{"insert into produtos (ID, EAN, DESCRICAO) values (7, 'SETE', 'X')",
                           "insert into produtos (ID, EAN, DESCRICAO) values (6, 'A', 'Y')"}
            << QList<int>{7, 8, 2} << QStringList{"A", "B", "C"} << QStringList{"A"}
            << QStringList{"A", "B", "C", "SETE"};
    }
    // In the third case, for example, product 7 with barcode A finds local row 6, but ID 7 belongs
    // to SETE. Row 6 therefore stays as it was, while B and C are inserted as 8 and 2.
    void aProductWhoseIdBelongsToAnotherRowIsPassedOver() {
        QFETCH(QStringList, local);
        QFETCH(QList<int>, ids);
        QFETCH(QStringList, eans);
        QFETCH(QStringList, passedOver);
        QFETCH(QStringList, kept);
        DownloadFixture f;
        f.db().execAll(local);
        QList<RawObject> items;
        for (qsizetype i = 0; i < ids.size(); ++i)
            items << product(ids[i], eans[i]);
        f.web.setAnswer(kProductsRoute, ok(productsAnswer(items)));
        // The second run starts from what the first one wrote: the accepted products are now found
        // and updated, and the refused one must be refused again with the same result.
        for (int run = 0; run < 2; ++run) {
            f.ctx().screen.board.clearLog();
            // The free function is called directly because the checks need failed, listed and
            // passedOver from its result.
            const DownloadResult result = tarnvik::receiveProducts(
                f.ctx().station, f.ctx().web.downloads, f.ctx().screen, f.ctx().clock);
            const QStringList log = f.ctx().screen.board.lines();
            QVERIFY2(!result.failed, qPrintable(log.join('\n')));
            // A product passed over still counts as listed, and it turns neither the result nor
            // the status line into a failure.
            QCOMPARE(result.listed, int(ids.size()));
            QCOMPARE(result.passedOver, int(passedOver.size()));
            QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));
            const QStringList said = log.filter("Produto não gravado: ");
            QCOMPARE(said.size(), passedOver.size());
            // The log lines must come in the order of passedOver, since they are compared index by
            // index.
            for (qsizetype i = 0; i < said.size(); ++i)
                QVERIFY2(
                    said[i].contains(QStringLiteral("código de barras \"%1\"").arg(passedOver[i])),
                    qPrintable(said[i]));
            QStringList stored;
            for (const auto& row : f.db().rows("select EAN from produtos order by EAN"))
                stored << row[0].toString().trimmed();
            QCOMPARE(stored, kept);
            QVERIFY(QFile::exists(f.priceListPath()));
        }
    }

    void aBadValueAtProductKKeepsTheOnesBefore_data() {
        QTest::addColumn<int>("k");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << 2;
        QTest::newRow("last") << 4;
    }
    void aBadValueAtProductKKeepsTheOnesBefore() {
        QFETCH(int, k);
        DownloadFixture f;
        QList<RawObject> items;
        for (int i = 0; i < 5; ++i)
            items << product(i + 1, QStringLiteral("EAN%1").arg(i));
        // The text R$ 10 is no decimal, so reading product k fails while the other four are good.
        items[k].set("preco_vv", "\"R$ 10\"");
        f.web.setAnswer(kProductsRoute, ok(productsAnswer(items)));
        f.receiveProducts();
        expectFailed(f);
        QCOMPARE(f.received, 5);
        // With k = 2, EAN0 and EAN1 are stored and nothing else: the run stops at the bad product
        // and does not skip to the next. The received count is still 5, because it is the length
        // of the list.
        QCOMPARE(productCount(f), k);
        for (int i = 0; i < k; ++i)
            QVERIFY(!storedProduct(f, QStringLiteral("EAN%1").arg(i)).isEmpty());
    }

    // Answers that are not what the download expects end it with the error
    // lines and store nothing.
    void badAnswersFailWithTheErrorLines_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::newRow("html error page")
            << 404 << QByteArray("<html><body>Not Found</body></html>") << false;
        QTest::newRow("empty body") << 200 << QByteArray() << false;
        QTest::newRow("truncated json")
            << 200 << QByteArray("{\"retorno\":true,\"produtos\":[") << false;
        QTest::newRow("array, not object") << 200 << QByteArray("[]") << false;
        // A missing retorno is a failure, whereas a retorno that is present but not true ends the
        // run as a success without a list; see retornoNotTrueProcessesNoList.
        QTest::newRow("retorno missing") << 200 << QByteArray("{\"produtos\":[]}") << false;
        QTest::newRow("produtos missing") << 200 << QByteArray("{\"retorno\":true}") << false;
        // An empty object must not pass for an empty list, which would be a successful run that
        // rewrites the price list.
        QTest::newRow("produtos an object")
            << 200 << QByteArray("{\"retorno\":true,\"produtos\":{}}") << false;
        QTest::newRow("produtos a string")
            << 200 << QByteArray("{\"retorno\":true,\"produtos\":\"[]\"}") << false;
        QTest::newRow("element not an object")
            << 200 << QByteArray("{\"retorno\":true,\"produtos\":[1]}") << false;
        QTest::newRow("key missing")
            << 200 << productsAnswer({product(1, "A").remove("lucro_unit")}) << false;
        // The body is a good list, so the status code alone has to make the download fail.
        QTest::newRow("server error 500") << 500 << productsAnswer({product(1, "A")}) << false;
        QTest::newRow("connection dropped") << 200 << QByteArray() << true;
    }
    void badAnswersFailWithTheErrorLines() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        DownloadFixture f;
        ScriptedAnswer a;
        a.status = status;
        a.body = body;
        // An empty body does not start with "<" and is therefore sent as JSON.
        a.contentType = body.startsWith('<') ? "text/html" : "application/json";
        a.dropConnection = drop;
        f.web.setAnswer(kProductsRoute, a);
        f.receiveProducts();
        expectFailed(f);
        QCOMPARE(productCount(f), 0);
        QVERIFY(!QFile::exists(f.priceListPath()));
    }

    // A product row the POS keeps locked: the download stops there within
    // seconds with the error lines (instead of waiting for the POS), the
    // rows before it stored, the row itself untouched; whether the list
    // inserts a row whose key clashes with the held one, or updates the held
    // row itself (its barcode known here).
    void aRowHeldByThePosStopsTheDownloadWithinSeconds_data() {
        // The held row has ID 2 in both cases. With barcode "2" the product B is not found and is
        // inserted, which clashes on the ID; with barcode "B" it is found and updated.
        QTest::addColumn<QString>("heldEan");
        QTest::newRow("a new row clashing with the held one") << "2";
        QTest::newRow("the held row updated by the list") << "B";
    }
    void aRowHeldByThePosStopsTheDownloadWithinSeconds() {
        QFETCH(QString, heldEan);
        DownloadFixture f;
        f.db().exec(
            QStringLiteral("insert into produtos (ID, EAN, DESCRICAO) values (2, '%1', 'ANTES')")
                .arg(heldEan));
        // The seeding connection plays the POS. Its update stays uncommitted, so the row remains
        // locked for the download's own connection until the rollback below.
        QSqlDatabase pos = f.db().db();
        QVERIFY(pos.transaction());
        QSqlQuery hold(pos);
        QVERIFY(hold.exec("update produtos set DESCRICAO = 'POS' where ID = 2"));
        f.web.setAnswer(kProductsRoute,
                        ok(productsAnswer({product(1, "A"), product(2, "B"), product(3, "C")})));
        QElapsedTimer took;
        took.start();
        f.receiveProducts();
        // The limit is what tells a bounded wait from an endless one, as the lock is released only
        // after the download has returned.
        QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        expectFailed(f);
        QVERIFY2(f.ctx().screen.board.lastLine().contains("bloqueado"),
                 qPrintable(f.ctx().screen.board.lastLine()));
        // The rollback must come before the reads: this same connection made the change and would
        // otherwise see its own "POS". Afterwards "ANTES" shows that the download wrote nothing to
        // the row either.
        pos.rollback();
        QCOMPARE(f.db().scalar("select DESCRICAO from produtos where ID = 2").toString(),
                 QStringLiteral("ANTES"));
        QCOMPARE(f.db().scalar("select count(*) from produtos where ID = 1").toInt(), 1);
        // Product 3 was never reached. A locked row ends the run, unlike an ID that belongs to
        // another row, which costs just that one product.
        QCOMPARE(f.db().scalar("select count(*) from produtos where ID = 3").toInt(), 0);
    }

    void anUnreachableServiceFailsWithTheErrorLines() {
        DownloadFixture f;
        // The test relies on nothing listening on this local port, so that the connection is
        // refused.
        f.ctx().station.settings.vBASEUrl = "http://127.0.0.1:9/";
        f.receiveProducts();
        expectFailed(f);
        QCOMPARE(f.received, 0);
    }

    void retornoNotTrueProcessesNoList_data() {
        QTest::addColumn<QByteArray>("retorno");
        QTest::newRow("false") << QByteArray("false");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("1") << QByteArray("1");
        // Values that many languages would treat as true, such as 1 or the text "true", do not
        // count; the JSON literal true is required.
        QTest::newRow("string true") << QByteArray("\"true\"");
    }
    void retornoNotTrueProcessesNoList() {
        QFETCH(QByteArray, retorno);
        DownloadFixture f;
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({product(1, "A")}, retorno)));
        f.receiveProducts();
        QCOMPARE(f.ctx().screen.board.lastLine(), QString("Recebidos"));
        QCOMPARE(f.received, 0);
        QCOMPARE(productCount(f), 0);
        QVERIFY(!QFile::exists(f.priceListPath()));
        QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));
    }

    void anEmptyListStillRewritesThePriceList() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.db().exec(
            "insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (1, '123', 'ARROZ', 23.9)");
        // The list brings nothing, so the price list can come only from the row already in the
        // table.
        f.web.setAnswer(kProductsRoute, ok(productsAnswer({})));
        f.receiveProducts();
        QCOMPARE(f.ctx().screen.board.lastLine(), QString("0 Produtos Recebidos"));
        QCOMPARE(f.received, 0);
        QFile file(f.priceListPath());
        // The file is opened without QIODevice::Text, which would turn \r\n into \n on reading and
        // hide the line ending being checked.
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each field is closed by a bar, the last one too, and the price has two decimals and a
        // comma: 23.9 becomes 23,90.
        QCOMPARE(file.readAll(), QByteArray("123|ARROZ|23,90|\r\n"));
    }

    // From the first failure on the status line stays red, whatever it reads.
    void theStatusLineStaysRedAfterAFailure() {
        DownloadFixture f;
        // The first request gets the 500 and the second a good list. Both runs share one fixture,
        // because the red colour has to outlast the run that caused it.
        f.web.setSequence(kProductsRoute, {ScriptedAnswer{500, "", "text/plain", 0, false},
                                           ok(productsAnswer({product(1, "A")}))});
        f.receiveProducts();
        expectFailed(f);
        f.receiveProducts();
        QCOMPARE(f.ctx().screen.board.status(), QString("PDV sincronizado com sucesso!"));
        QVERIFY(f.ctx().screen.board.statusRed());
    }

    // A failure in a later batch keeps every row before it, those of its own
    // batch included; a product passed over there leaves the batch going on.
    void aFailureInALaterBatchKeepsTheRowsBeforeIt() {
        DownloadFixture f;
        // Indexes from 0 to kMaxRows - 1 belong to the first batch, so k = kMaxRows + 7 lies in
        // the second, and so does the passed-over product at k - 3 = kMaxRows + 4.
        const int k = download::WriteBatch::kMaxRows + 7;
        QList<RawObject> items;
        for (int i = 0; i < k + 5; ++i)
            items << product(i + 1, QString::number(i + 1));
        items[k - 3].set("prod_id", QByteArray::number(1)); // ID of row 0, another EAN
        items[k].set("preco_vv", "\"R$ 10\"");
        f.web.setAnswer(kProductsRoute, ok(productsAnswer(items)));
        f.receiveProducts();
        QVERIFY(f.ctx().screen.board.statusRed());
        QCOMPARE(f.received, k + 5);
        // Of the k products before the bad one, the one at k - 3 was passed over, which leaves k -
        // 1. The four products after the bad one are not written.
        QCOMPARE(productCount(f), k - 1);
    }

    // While a list is written someone may change the table under it (the
    // console's emptying, its scripts): the row is then looked up anew.
    void aRowChangedDuringTheListIsLookedUpAgain_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("expectedId");
        QTest::newRow("row deleted") << "delete from produtos where ean = 'B'" << 2;
        // The barcode is still there but under ID 77, not the 50 it had when the lookup was read.
        // The row must be found again and given ID 2, not joined by a second one.
        QTest::newRow("row's id changed") << "update produtos set id = 77 where ean = 'B'" << 2;
        QTest::newRow("table emptied") << "delete from produtos" << 2;
    }
    void aRowChangedDuringTheListIsLookedUpAgain() {
        QFETCH(QString, change);
        QFETCH(int, expectedId);
        // The web service is left out and ProductTable is used directly, since the change has to
        // fall between reading the lookup and storing the product.
        DownloadFixture f;
        f.db().exec("insert into produtos (ID, EAN, DESCRICAO) values (50, 'B', 'LOCAL')");
        // The table's lookup is read first, as a download does; the change
        // comes after it.
        download::ProductTable table(f.ctx().station.database.handle());
        f.db().exec(change);
        const auto list = JsonValue::parse(jsonArray({product(2, "B")}));
        QVERIFY(list);
        table.store(download::readProduct(list->at(0), 0));
        // The read follows store with no further call on the table and goes through the seeding
        // connection, so the product must already be committed when store returns.
        const auto rows = f.db().rows("select ID, DESCRICAO from produtos where ean = 'B'");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), expectedId);
        QCOMPARE(rows[0][1].toString(), QString("PRODUTO 2"));
    }
};

// The tests run with a QCoreApplication, so no display is needed. Q_OBJECT stands in a .cpp file
// here, which is why the generated .moc is included after the class.
QTEST_GUILESS_MAIN(ProductDownloadTest)
#include "product_download_test.moc"
