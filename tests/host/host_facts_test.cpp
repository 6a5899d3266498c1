// Facts about this machine: its name, its address, whether the address came
// from DHCP, and the positional date-time rearrangement.
#include "host/host_facts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace host = tarnvik::host;

namespace {

const QByteArray kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Default route through eth0, plus the link route of its subnet.
const QByteArray kRoutesEth0 = kRouteHeader +
                               "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                               "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";

// Creates the parent folders and replaces any earlier content. A failed check in here marks the
// test as failed but returns from this helper only, so the calling test carries on.
void put(const QString& root, const QString& relative, const QByteArray& content) {
    const QString path = QDir(root).filePath(relative);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

} // namespace

// Most tests build a small copy of /proc, /sys, /run and /var under a temporary folder and pass
// its root to ipAddressTypeUnder(), so the result does not depend on the machine. thisMachine()
// alone asks the real system, and therefore checks form and agreement with the system's own
// answers instead of fixed values.
class HostFactsTest : public QObject {
    Q_OBJECT

  private slots:
    void converterDataHora_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("date and time") << "2024-03-15 10:20:30"
                                       << "15/03/2024 10:20:30";
        QTest::newRow("iso T") << "2024-03-15T10:20:30"
                               << "15/03/2024 10:20:30";
        QTest::newRow("milliseconds dropped") << "2024-03-15T10:20:30.123Z"
                                              << "15/03/2024 10:20:30";
        QTest::newRow("date only") << "2024-03-15"
                                   << "15/03/2024 ::";
        QTest::newRow("hours only") << "2024-03-15 10"
                                    << "15/03/2024 10::";
        // The parts are taken by position, so other separators in the input make no difference and
        // the output always has its own.
        QTest::newRow("separators not examined") << "2024/03/15 10.20.30"
                                                 << "15/03/2024 10:20:30";
        QTest::newRow("empty") << ""
                               << "// ::";
        // Missing positions give empty parts and no error: "2024-3" has the year at 0 to 3, "3"
        // where the month starts at 5, and nothing at 8 for the day, hence "/3/2024 ::".
        QTest::newRow("too short") << "2024-3"
                                   << "/3/2024 ::";
    }

    void converterDataHora() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(host::ConverterDataHora(input), expected);
    }

    void addressType_data() {
        QTest::addColumn<QString>("leaseFile"); // relative to the fake root, empty: none
        QTest::addColumn<QByteArray>("leaseContent");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no lease") << "" << QByteArray() << host::kAddressStatic;
        QTest::newRow("dhclient") << "var/lib/dhcp/dhclient.eth0.leases"
                                  << QByteArray("lease {\n  interface \"eth0\";\n"
                                                "  fixed-address 192.168.1.20;\n}\n")
                                  << host::kAddressDhcp;
        // The file name carries no interface here, so the text inside has to decide, and it names
        // wlan0 while the default route uses eth0.
        QTest::newRow("dhclient of another interface")
            << "var/lib/dhcp/dhclient.leases" << QByteArray("lease {\n  interface \"wlan0\";\n}\n")
            << host::kAddressStatic;
        QTest::newRow("systemd-networkd")
            << "run/systemd/netif/leases/2" << QByteArray("ADDRESS=192.168.1.20\n")
            << host::kAddressDhcp;
        // networkd names its lease files by interface index. addressType() gives eth0 the index 2,
        // so file 3 belongs to some other interface.
        QTest::newRow("networkd lease of another index")
            << "run/systemd/netif/leases/3" << QByteArray("ADDRESS=10.0.0.5\n")
            << host::kAddressStatic;
        QTest::newRow("NetworkManager")
            << "var/lib/NetworkManager/internal-6c2b5cb2-1b1e-4a5b-9c7d-0d7e3a9f2c11-eth0.lease"
            << QByteArray("ADDRESS=192.168.1.20\n") << host::kAddressDhcp;
        // Guards against matching by prefix: eth01 begins with eth0 but is another interface. The
        // dhcpcd row for eth01 does the same.
        QTest::newRow("NetworkManager other interface")
            << "var/lib/NetworkManager/internal-6c2b5cb2-eth01.lease" << QByteArray("x")
            << host::kAddressStatic;
        // The content is two binary bytes that name no interface, so the match has to come from
        // the file name.
        QTest::newRow("dhcpcd") << "var/lib/dhcpcd/eth0.lease" << QByteArray("\x02\x01")
                                << host::kAddressDhcp;
        QTest::newRow("dhcpcd of eth01")
            << "var/lib/dhcpcd/eth01.lease" << QByteArray("x") << host::kAddressStatic;
        QTest::newRow("udhcpc") << "run/udhcpc.eth0.pid" << QByteArray("321\n")
                                << host::kAddressDhcp;
    }

    // Every row has the same default route through eth0; only the lease file differs, so it alone
    // decides between DHCP and static.
    void addressType() {
        QFETCH(QString, leaseFile);
        QFETCH(QByteArray, leaseContent);
        QFETCH(QString, expected);
        QTemporaryDir root;
        put(root.path(), "proc/net/route", kRoutesEth0);
        // Needed by the networkd rows, whose lease files can be tied to eth0 only through this
        // number.
        put(root.path(), "sys/class/net/eth0/ifindex", "2\n");
        if (!leaseFile.isEmpty())
            put(root.path(), leaseFile, leaseContent);
        QCOMPARE(host::ipAddressTypeUnder(root.path()), expected);
    }

    void addressTypeFollowsTheDefaultRoute() {
        QTemporaryDir root;
        // wlan0 carries the default route with the lower metric; eth0 has a
        // lease but is not the way out.
        put(root.path(), "proc/net/route",
            kRouteHeader + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                           "wlan0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
        put(root.path(), "var/lib/dhcp/dhclient.eth0.leases", "lease {\n interface \"eth0\";\n}\n");
        // Metric 100 beats 600, so wlan0 is the interface examined, and the lease of eth0 must not
        // count.
        QCOMPARE(host::ipAddressTypeUnder(root.path()), host::kAddressStatic);
        // The lease name has a suffix after the interface, which must still match wlan0. The
        // changed answer also shows that the files are read anew on each call.
        put(root.path(), "var/lib/dhcpcd/wlan0-Loja.lease", "x");
        QCOMPARE(host::ipAddressTypeUnder(root.path()), host::kAddressDhcp);
    }

    void addressTypeWithoutDefaultRoute() {
        QTemporaryDir root;
        put(root.path(), "proc/net/route",
            kRouteHeader + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
        // A lease is present, yet with only a subnet route there is no interface to look it up
        // for. The table was readable, so the answer is static and not unknown.
        put(root.path(), "var/lib/dhcpcd/eth0.lease", "x");
        QCOMPARE(host::ipAddressTypeUnder(root.path()), host::kAddressStatic);
    }

    void addressTypeUnreadable() {
        QTemporaryDir root;
        QCOMPARE(host::ipAddressTypeUnder(root.path()), host::kAddressUnknown); // no route file
        put(root.path(), "proc/net/route", kRoutesEth0);
        // Root can read a file whatever its mode, so the unreadable case can be staged only for an
        // ordinary user.
        if (::geteuid() != 0) {
            ::chmod(QFile::encodeName(root.filePath("proc/net/route")).constData(), 0);
            QCOMPARE(host::ipAddressTypeUnder(root.path()), host::kAddressUnknown);
        }
    }

    void thisMachine() {
        const QString name = host::computerName();
        QVERIFY(name.size() <= 15);
        QVERIFY(!name.isEmpty()); // every test machine has a host name
        // One byte is held back from gethostname(), so the zeroed buffer stays terminated even if
        // the name fills it.
        char full[256] = {};
        QCOMPARE(::gethostname(full, sizeof full - 1), 0);
        // The cut to 15 is made on decoded characters, not on bytes.
        QCOMPARE(name, QString::fromLocal8Bit(full).left(15));

        const QString ip = host::localIPAddress();
        // An empty address is accepted, since a test machine may have no network; anything else
        // must parse as dotted IPv4.
        if (!ip.isEmpty()) {
            in_addr address{};
            QVERIFY2(::inet_pton(AF_INET, ip.toLatin1().constData(), &address) == 1,
                     qPrintable(ip));
        }

        const QString type = host::ipAddressType();
        QVERIFY2(type == host::kAddressDhcp || type == host::kAddressStatic ||
                     type == host::kAddressUnknown,
                 qPrintable(type));

        // The real routing table is read (files under /proc report size 0,
        // which once made it look empty: no default route, address "Estático"
        // even with DHCP).
        bool defaultRouteListed = false;
        std::ifstream routes("/proc/net/route");
        // Reads the table independently of the code under test. The column line does no harm, as
        // its second field is the word "Destination".
        for (std::string line; std::getline(routes, line);) {
            std::istringstream fields(line);
            std::string iface, destination;
            fields >> iface >> destination;
            defaultRouteListed = defaultRouteListed || destination == "00000000";
        }
        // Where the table cannot be opened there is nothing to compare with, and the check is
        // skipped.
        if (routes.is_open() || defaultRouteListed)
            QCOMPARE(host::hasDefaultRoute(), defaultRouteListed);
    }
};

QTEST_GUILESS_MAIN(HostFactsTest)
#include "host_facts_test.moc"
