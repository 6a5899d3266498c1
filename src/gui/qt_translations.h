#pragma once
// Qt's own texts (the standard buttons "Sim", "Não", "Cancelar", the line
// edits' and text boxes' context menus, the file dialogs) in the language of
// the rest of the interface, Brazilian Portuguese, whatever the user's locale
// says: a store PC set up in English still shows a Portuguese program.
#include <QString>

class QCoreApplication;

namespace tarnvik {

// The catalogue read from Qt's own installed translations (Debian's
// qt6-translations-l10n), never from the program's folder: the path comes
// from the qt.conf compiled into the program (app/qt_paths.h).
QString qtTranslationsFolder();
inline constexpr const char* kQtCatalogue = "qtbase_pt_BR";

// Installs that catalogue on `app` (which owns it from then on). False when
// it could not be read: Qt's texts then stay in English.
bool installQtPortuguese(QCoreApplication& app);

} // namespace tarnvik
