#pragma once
// Replaces a file so that a reader sees the old content or the new one,
// never half of it: the bytes go to a temporary file created afresh in the
// same folder (never an existing name, never through a link), which is then
// renamed over the target. A link planted at the target's name is replaced,
// not followed.
#include <QByteArray>
#include <QString>

namespace tarnvik {

// Empty on success, otherwise why the file could not be written (the old
// one is then left as it was). The file is readable by everyone (0644):
// the monitoring collector runs as a user of its own.
QString replaceFileAtomically(const QString& folder, const QString& fileName,
                              const QByteArray& bytes);

} // namespace tarnvik
