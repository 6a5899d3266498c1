#include "app/qt_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

namespace tarnvik {

void keepQtToItsInstall() {
    // The compiled-in :/qt/etc/qt.conf (see CMakeLists.txt) wins over a
    // qt.conf beside the executable, so this is Qt's install.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);

    // Constructing the application adds the executable's folder to the plugin
    // paths, even over paths set beforehand, and loads the platform plugin
    // right after. It then replays on the new list what setLibraryPaths()
    // changed before: a path that was in the list and was taken out is taken
    // out again. So the folder is put in the list first (through
    // QT_PLUGIN_PATH, the one way in before the application exists) and then
    // taken out.
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QByteArray userPluginPath = qgetenv("QT_PLUGIN_PATH");
    const bool hadUserPluginPath = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
    if (!programFolder.isEmpty()) {
        QByteArray withFolder = QFile::encodeName(programFolder);
        if (!userPluginPath.isEmpty())
            withFolder += ':' + userPluginPath;
        qputenv("QT_PLUGIN_PATH", withFolder);
    }
    QStringList paths = QCoreApplication::libraryPaths();
    if (hadUserPluginPath)
        qputenv("QT_PLUGIN_PATH", userPluginPath);
    else
        qunsetenv("QT_PLUGIN_PATH");
    paths.removeAll(programFolder);
    if (!paths.contains(plugins))
        paths.append(plugins);
    QCoreApplication::setLibraryPaths(paths);
}

} // namespace tarnvik
