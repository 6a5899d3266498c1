#pragma once
// Reading tarnvik.prom back for `tarnvik --status`, which root runs: the
// metrics folder is written by every member of the group, so whatever sits
// at the file's name may have been planted. Only a regular file is read,
// opened without following a link and without waiting (a FIFO there used to
// hang the command), and only one made by root, by the account reading it,
// or by a member of the group of a metrics folder of root's (one of the
// store's agents): a link to a root-only file would otherwise be printed
// line by line, and a folder a member put in the package's place would be
// read as the agents' state.
#include <QByteArray>
#include <QString>

namespace tarnvik {

struct StatusFile {
    QByteArray content;
    QString error; // why the file cannot be read or trusted; empty when read
};

StatusFile readStatusFile(const QString& folder, const QString& name, qint64 maxBytes);

} // namespace tarnvik
