// listagemCSV.txt for the price checkers: the two layouts, the fields, the
// bytes on disk, and a file that cannot be replaced.
#include "db/db_error.h"
#include "download/price_list.h"
#include "download_fixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class PriceListTest : public QObject {
    Q_OBJECT

  private slots:
    void layouts_data() {
        QTest::addColumn<QString>("franquia");
        QTest::addColumn<QStringList>("rows"); // values for (ID, EAN, DESCRICAO, PVENDA)
        QTest::addColumn<QByteArray>("expected");

        const QStringList arroz{"1, '123', 'ARROZ', 23.9"};
        QTest::newRow("KOVRA") << "KOVRA" << arroz << QByteArray("123|ARROZ|23,90|\r\n");
        QTest::newRow("TEMBALIX") << "TEMBALIX" << arroz << QByteArray("123;ARROZ;23,90;\r\n");
        QTest::newRow("kovra in other case") << "kovra" << arroz << QByteArray();
        QTest::newRow("Tembalix in other case") << "Tembalix" << arroz << QByteArray();
        QTest::newRow("another franchise") << "FRQ01" << arroz << QByteArray();
        QTest::newRow("no franchise") << "" << arroz << QByteArray();
        QTest::newRow("empty table") << "KOVRA" << QStringList() << QByteArray();

        const QStringList prices{
            "1, '1', 'MIL', 1234.5", "2, '2', 'DOZE', 12.99",        "3, '3', 'ZERO', 0",
            "4, '4', 'MENOS', -5.5", "5, '5', 'MILHAO', 1234567.25", "6, '6', 'META', 0.125"};
        QTest::newRow("prices grouped, ;")
            << "TEMBALIX" << prices
            << QByteArray("1;MIL;1.234,50;\r\n2;DOZE;12,99;\r\n"
                          "3;ZERO;0,00;\r\n4;MENOS;-5,50;\r\n"
                          "5;MILHAO;1.234.567,25;\r\n6;META;0,13;\r\n");
        QTest::newRow("prices grouped, |")
            << "KOVRA" << prices.mid(0, 1) << QByteArray("1|MIL|1.234,50|\r\n");
        QTest::newRow("nulls") << "KOVRA"
                               << QStringList{"7, null, 'SEM EAN', 2", "8, '8', null, null"}
                               << QByteArray("|SEM EAN|2,00|\r\n8||0,00|\r\n");
        // No quoting: a separator inside a description splits the line.
        QTest::newRow("separator in text")
            << "KOVRA" << QStringList{"9, '9', 'A|B', 1"} << QByteArray("9|A|B|1,00|\r\n");
        QTest::newRow("code page")
            << "KOVRA" << QStringList{QString::fromUtf8("10, '10', 'AÇÚCAR €', 1")}
            << QByteArray("10|A\xC7\xDA"
                          "CAR \x80|1,00|\r\n");
    }
    void layouts() {
        QFETCH(QString, franquia);
        QFETCH(QStringList, rows);
        QFETCH(QByteArray, expected);
        DownloadFixture f;
        for (const QString& r : rows)
            f.db().exec("insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (" + r + ")");
        f.ctx().station.settings.vFranquia = franquia;

        writePriceList(f.ctx().station);
        QVERIFY(QFile::exists(f.priceListPath()));
        QCOMPARE(readFile(f.priceListPath()), expected);
        // Twice in a row (as in a receive run): the same bytes, no leftovers.
        writePriceList(f.ctx().station);
        QCOMPARE(readFile(f.priceListPath()), expected);
        QCOMPARE(QDir(f.t->dir()).entryList({"listagemCSV*"}, QDir::Files),
                 QStringList{"listagemCSV.txt"});
    }

    void aReadOnlyFileKeepsItsContent() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.db().exec("insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (1, '1', 'A', 1)");
        writeFile(f.priceListPath(), "antigo\r\n");
        QVERIFY(QFile::setPermissions(f.priceListPath(), QFile::ReadOwner | QFile::ReadGroup));
        writePriceList(f.ctx().station); // no exception, no message
        QCOMPARE(readFile(f.priceListPath()), QByteArray("antigo\r\n"));
    }

    void aFolderThatCannotBeWrittenIsSilent() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.ctx().station.appDir = f.t->dir() + "/nao-existe";
        writePriceList(f.ctx().station);
        QVERIFY(!QFile::exists(f.ctx().station.appDir + "/listagemCSV.txt"));
    }

    // With a data folder the list goes there and the program's folder is not
    // written. A link another account put in the list's place is refused,
    // said, and what it points at is left as it was.
    void theDataFolderGetsTheListAndNoLinkIsFollowed() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.db().exec("insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (1, '1', 'A', 1)");
        const QDir data(f.t->dir() + "/data");
        QVERIFY(data.mkpath("."));
        f.ctx().station.dataDir = data.path();
        QCOMPARE(writePriceList(f.ctx().station), QString());
        QVERIFY(readFile(data.filePath("listagemCSV.txt")).startsWith("1|A|"));
        QVERIFY(!QFile::exists(f.priceListPath()));

        writeFile(f.t->dir() + "/bashrc", "alias ls='ls -F'\n");
        QVERIFY(QFile::remove(data.filePath("listagemCSV.txt")));
        QVERIFY(QFile::link(f.t->dir() + "/bashrc", data.filePath("listagemCSV.txt")));
        const QString failure = writePriceList(f.ctx().station);
        QVERIFY2(failure.startsWith("Não foi possível gravar " + data.filePath("listagemCSV.txt")),
                 qPrintable(failure));
        QVERIFY2(failure.contains("link"), qPrintable(failure));
        QCOMPARE(readFile(f.t->dir() + "/bashrc"), QByteArray("alias ls='ls -F'\n"));
    }

    // A database failure reaches the caller and leaves the old file whole.
    void aDatabaseFailureIsRaisedAndKeepsTheOldFile() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        writeFile(f.priceListPath(), "antigo\r\n");
        f.db().exec("drop table produtos");
        QVERIFY_THROWS_EXCEPTION(DbError, writePriceList(f.ctx().station));
        QCOMPARE(readFile(f.priceListPath()), QByteArray("antigo\r\n"));
    }
};

QTEST_GUILESS_MAIN(PriceListTest)
#include "price_list_test.moc"
