#pragma once
// Which program this is: its version (the window's caption) and the
// franchise's release number of it, both set once in cmake/version.cmake.
// Every place a franchise looks to tell a store's release says both:
// `--version`, `--status`, the metrics' tarnvik_info and the persistent log.
#include <QString>

namespace tarnvik {

QString programVersion(); // "1.0.0.1"
QString programRelease(); // "3"
// "1.0.0.1 (release 3)"
QString programVersionAndRelease();

} // namespace tarnvik
