// listagemCSV.txt for the price checkers: the two layouts, the fields, the
// bytes on disk, and what another account may have put at the name.
#include "db/db_error.h"
#include "download/price_list.h"
#include "support/download_fixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// A file that cannot be opened reads as "<missing>", not as empty bytes, because several layouts
// expect an existing file of zero bytes and the two cases must not compare equal.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Another member of the store's group: a user id no account uses.
constexpr uint kOtherMember = 65533;

// WriteOnly truncates, so the file holds just these bytes, and the destructor closes it before the
// caller goes on. A failed QVERIFY in here marks the test as failed but returns from this helper
// only.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class PriceListTest : public QObject {
    Q_OBJECT

  private slots:
    // The franchise is matched with its case: KOVRA separates with |, TEMBALIX with ;, and the
    // other names tried here, the empty one included, still produce a file, of zero bytes.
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

        // 1234567.25 takes two thousands points and a decimal comma: 1.234.567,25. 0.125 is exact
        // in binary and so a real tie, which must round away from zero to 0,13, not to the even
        // 0,12.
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
        // A null text gives an empty field and a null price gives 0,00, so both lines keep their
        // three separators.
        QTest::newRow("nulls") << "KOVRA"
                               << QStringList{"7, null, 'SEM EAN', 2", "8, '8', null, null"}
                               << QByteArray("|SEM EAN|2,00|\r\n8||0,00|\r\n");
        // No quoting: a separator inside a description splits the line.
        QTest::newRow("separator in text")
            << "KOVRA" << QStringList{"9, '9', 'A|B', 1"} << QByteArray("9|A|B|1,00|\r\n");
        // In Windows-1252 Ç is C7, Ú is DA and € is 80. The expected literal is split after DA
        // because a hex escape takes in all hex digits that follow, and the C and A of CAR would
        // be read as part of it.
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
        // The wildcard also catches a temporary or backup file whose name starts like the list's.
        QCOMPARE(QDir(f.t->dir()).entryList({"listagemCSV*"}, QDir::Files),
                 QStringList{"listagemCSV.txt"});
    }

    // What may stand at the name in the shared data folder, and what the
    // list does with it: a read-only list is kept only when root or this
    // agent's own account froze it; a list another member froze, one of any
    // other mode, a link or a FIFO are replaced by a list of mode 0644 and
    // this account's; what a link pointed at is never touched.
    void whatStandsAtTheName_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("owner"); // of the planted file
        QTest::addColumn<bool>("replaced");
        const uint self = ::geteuid();
        QTest::newRow("read-only, this account's") << "0444" << self << false;
        QTest::newRow("read-only, root's") << "0444" << 0u << false;
        QTest::newRow("read-only, another member's") << "0444" << kOtherMember << true;
        QTest::newRow("0600, another member's") << "0600" << kOtherMember << true;
        QTest::newRow("0600, this account's") << "0600" << self << true;
        QTest::newRow("link") << "link" << self << true;
        QTest::newRow("FIFO") << "fifo" << self << true;
    }
    void whatStandsAtTheName() {
        QFETCH(QString, kind);
        QFETCH(uint, owner);
        QFETCH(bool, replaced);
        if (owner != ::geteuid() && ::geteuid() != 0)
            QSKIP("giving a file to another account needs root");
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.db().exec("insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (1, '1', 'A', 1)");
        const QByteArray path = QFile::encodeName(f.priceListPath());
        const QString victim = f.t->dir() + "/bashrc";
        writeFile(victim, "alias ls='ls -F'\n");
        if (kind == "link") {
            QVERIFY(QFile::link(victim, f.priceListPath()));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.constData(), 0666), 0);
        } else {
            writeFile(f.priceListPath(), "antigo\r\n");
            QCOMPARE(::chmod(path.constData(), mode_t(kind.toUInt(nullptr, 8))), 0);
            QCOMPARE(::lchown(path.constData(), owner, ::getegid()), 0);
        }
        const mode_t umaskBefore = ::umask(077); // the list's mode is its own
        const QString failure = writePriceList(f.ctx().station);
        ::umask(umaskBefore);
        QCOMPARE(failure, QString()); // nothing to say either way

        struct stat st {};
        QCOMPARE(::lstat(path.constData(), &st), 0);
        if (!replaced) {
            QCOMPARE(readFile(f.priceListPath()), QByteArray("antigo\r\n"));
            return;
        }
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(readFile(f.priceListPath()), QByteArray("1|A|1,00|\r\n"));
        QCOMPARE(readFile(victim), QByteArray("alias ls='ls -F'\n"));
    }

    // A folder at the name cannot be renamed over: the list is not written,
    // and the reason comes back at every call, not once.
    void aFolderAtTheNameIsSaidAtEveryCall() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        QVERIFY(QDir(f.t->dir()).mkdir("listagemCSV.txt"));
        for (int call = 0; call < 2; ++call) {
            const QString failure = writePriceList(f.ctx().station);
            QVERIFY2(failure.startsWith("Não foi possível gravar " + f.priceListPath()),
                     qPrintable(failure));
            QVERIFY2(failure.contains("pasta"), qPrintable(failure));
        }
        QCOMPARE(QDir(f.t->dir()).entryList({".listagemCSV*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void aFolderThatCannotBeWrittenIsSilent() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        // This folder is never created: the call must return without an exception and leave no
        // list there.
        f.ctx().station.appDir = f.t->dir() + "/nao-existe";
        writePriceList(f.ctx().station);
        QVERIFY(!QFile::exists(f.ctx().station.appDir + "/listagemCSV.txt"));
    }

    // With a data folder the list goes there and the program's folder is not
    // written.
    void theDataFolderGetsTheList() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        f.db().exec("insert into produtos (ID, EAN, DESCRICAO, PVENDA) values (1, '1', 'A', 1)");
        const QDir data(f.t->dir() + "/data");
        QVERIFY(data.mkpath("."));
        f.ctx().station.dataDir = data.path();
        QCOMPARE(writePriceList(f.ctx().station), QString());
        QVERIFY(readFile(data.filePath("listagemCSV.txt")).startsWith("1|A|"));
        QVERIFY(!QFile::exists(f.priceListPath()));
    }

    // A database failure reaches the caller and leaves the old file whole.
    void aDatabaseFailureIsRaisedAndKeepsTheOldFile() {
        DownloadFixture f;
        f.ctx().station.settings.vFranquia = "KOVRA";
        writeFile(f.priceListPath(), "antigo\r\n");
        // Without the table the query fails. The old bytes survive only if the list is left alone
        // until the rows have been read.
        f.db().exec("drop table produtos");
        QVERIFY_THROWS_EXCEPTION(DbError, writePriceList(f.ctx().station));
        QCOMPARE(readFile(f.priceListPath()), QByteArray("antigo\r\n"));
    }
};

QTEST_GUILESS_MAIN(PriceListTest)
#include "price_list_test.moc"
