#include "data/version.h"

namespace tarnvik {

// Defined for this file alone (src/data/CMakeLists.txt): a new release
// recompiles one file.
QString programVersion() {
    return QStringLiteral(TARNVIK_VERSION);
}

QString programRelease() {
    return QStringLiteral(TARNVIK_RELEASE);
}

QString programVersionAndRelease() {
    return QStringLiteral(TARNVIK_VERSION " (release " TARNVIK_RELEASE ")");
}

} // namespace tarnvik
