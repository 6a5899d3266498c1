#pragma once
// Facts about the machine Tarnvik runs on. The terminals these functions were
// designed for ran Windows; here the same answers come from POSIX and the
// Linux network configuration.
#include <QString>

namespace tarnvik::host {

// The machine's name, at most 15 characters; empty when it cannot be read.
QString computerName();

// The first IPv4 address that the local host name resolves to, dotted
// decimal; empty when the name or its address cannot be found.
QString localIPAddress();

inline const QString kAddressDhcp = QStringLiteral("DHCP");
inline const QString kAddressStatic = QStringLiteral("Estático");
inline const QString kAddressUnknown =
    QStringLiteral("Não foi possível ler as configurações de rede");

// "DHCP" when the address of the interface that carries the default route was
// leased by a DHCP client, "Estático" otherwise, kAddressUnknown when the
// network configuration cannot be read at all.
QString ipAddressType();
// The same, reading /proc, /sys, /run and /var below `root` instead of "/"
// (tests give it a fake tree).
QString ipAddressTypeUnder(const QString& root);

// Whether this computer has a default IPv4 route; true when the routing
// table cannot be read (nothing then says the network is down).
bool hasDefaultRoute();

// Rearranges "yyyy-mm-dd hh:nn:ss" by position into "dd/mm/yyyy hh:nn:ss";
// positions beyond the input give empty parts, separators are always written.
QString ConverterDataHora(const QString& dataAmericana);

} // namespace tarnvik::host
