#pragma once
// Qt looks for qt.conf in the executable's folder and for plugins
// (platforms, image formats, SQL drivers) there too. The program's folder
// and the working folder are no place for configuration or code: whoever
// may write there would run code in every account that starts Tarnvik,
// root's `tarnvik --check` included.

namespace tarnvik {

// Called first in main, before any Qt application object exists: Qt's
// paths come from its own install (a qt.conf compiled into the program is
// read before any file), and the executable's folder is kept out of the
// plugin search. The user's own QT_PLUGIN_PATH still counts.
void keepQtToItsInstall();

} // namespace tarnvik
