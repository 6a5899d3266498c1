#include "host/host_facts.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <memory>
#include <netdb.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnvik::host {

namespace {

constexpr int kComputerNameMax = 15; // what the terminals' name field holds

QString localHostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

// The interface of the default IPv4 route (the one with the lowest metric
// when there are several), or empty when there is none. nullopt when the
// routing table cannot be read.
std::optional<QString> defaultRouteInterface(const QString& routeFile) {
    QFile file(routeFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString best;
    qlonglong bestMetric = -1;
    // Files under /proc report a size of 0, so QFile::atEnd() is true before
    // the first read: the table is read whole, then split.
    QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty())
        lines.removeFirst(); // "Iface Destination Gateway Flags ..."
    for (const QString& line : lines) {
        const QStringList f = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() < 8)
            continue;
        bool okFlags = false;
        bool okMetric = false;
        const uint flags = f[3].toUInt(&okFlags, 16);
        const qlonglong metric = f[6].toLongLong(&okMetric);
        constexpr uint kRouteUp = 0x1;
        if (f[1] != QLatin1String("00000000") || f[7] != QLatin1String("00000000") || !okFlags ||
            !(flags & kRouteUp))
            continue;
        if (!okMetric)
            continue;
        if (best.isEmpty() || metric < bestMetric) {
            best = f[0];
            bestMetric = metric;
        }
    }
    return best;
}

bool fileContains(const QString& path, const QByteArray& needle) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(needle);
}

bool anyFile(const QString& dir, const QStringList& patterns) {
    return !QDir(dir).entryList(patterns, QDir::Files).isEmpty();
}

// Whether some DHCP client holds a lease for `iface`. Each client keeps its
// leases in files of its own; no daemon is asked.
bool hasDhcpLease(const QDir& root, const QString& iface) {
    // systemd-networkd: one file per interface index, present while leased.
    QFile indexFile(root.filePath(QStringLiteral("sys/class/net/%1/ifindex").arg(iface)));
    if (indexFile.open(QIODevice::ReadOnly)) {
        const QString index = QString::fromLatin1(indexFile.readAll()).trimmed();
        if (!index.isEmpty() &&
            QFile::exists(root.filePath(QStringLiteral("run/systemd/netif/leases/") + index)))
            return true;
    }
    // NetworkManager, with its internal client or with dhclient:
    // <client>-<connection uuid>-<iface>.lease.
    if (anyFile(root.filePath(QStringLiteral("var/lib/NetworkManager")),
                {QStringLiteral("*-%1.lease").arg(iface)}))
        return true;
    // ISC dhclient (ifupdown): the leases name their interface inside.
    const QByteArray ifaceLine = "interface \"" + iface.toLocal8Bit() + "\"";
    for (const QString& dirName :
         {QStringLiteral("var/lib/dhcp"), QStringLiteral("var/lib/dhclient")}) {
        const QDir dir(root.filePath(dirName));
        for (const QString& name :
             dir.entryList({QStringLiteral("dhclient*.leases"), QStringLiteral("dhclient*.lease")},
                           QDir::Files))
            if (fileContains(dir.filePath(name), ifaceLine))
                return true;
    }
    // dhcpcd: <iface>.lease, <iface>-<ssid>.lease, or dhcpcd-<iface>... in
    // older releases.
    const QStringList dhcpcdNames = {
        iface + QStringLiteral(".lease"), iface + QStringLiteral("-*.lease"),
        QStringLiteral("dhcpcd-") + iface + QStringLiteral(".lease"),
        QStringLiteral("dhcpcd-") + iface + QStringLiteral("-*.lease")};
    for (const QString& dirName :
         {QStringLiteral("var/lib/dhcpcd"), QStringLiteral("var/lib/dhcpcd5"),
          QStringLiteral("var/db/dhcpcd")})
        if (anyFile(root.filePath(dirName), dhcpcdNames))
            return true;
    // busybox udhcpc keeps no lease file; its pid file names the interface.
    for (const QString& dirName : {QStringLiteral("run"), QStringLiteral("var/run")})
        if (QFile::exists(root.filePath(dirName + QStringLiteral("/udhcpc.%1.pid").arg(iface))))
            return true;
    return false;
}

} // namespace

QString computerName() {
    return localHostName().left(kComputerNameMax);
}

QString localIPAddress() {
    const QByteArray name = localHostName().toLocal8Bit();
    if (name.isEmpty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    const auto* sin = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

QString ipAddressTypeUnder(const QString& root) {
    const QDir dir(root);
    const std::optional<QString> iface =
        defaultRouteInterface(dir.filePath(QStringLiteral("proc/net/route")));
    if (!iface)
        return kAddressUnknown;
    if (!iface->isEmpty() && hasDhcpLease(dir, *iface))
        return kAddressDhcp;
    return kAddressStatic;
}

QString ipAddressType() {
    return ipAddressTypeUnder(QStringLiteral("/"));
}

bool hasDefaultRoute() {
    const std::optional<QString> iface = defaultRouteInterface(QStringLiteral("/proc/net/route"));
    return !iface || !iface->isEmpty();
}

QString ConverterDataHora(const QString& dataAmericana) {
    const QString& s = dataAmericana;
    return s.mid(8, 2) + QLatin1Char('/') + s.mid(5, 2) + QLatin1Char('/') + s.mid(0, 4) +
           QLatin1Char(' ') + s.mid(11, 2) + QLatin1Char(':') + s.mid(14, 2) + QLatin1Char(':') +
           s.mid(17, 2);
}

} // namespace tarnvik::host
