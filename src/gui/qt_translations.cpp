#include "gui/qt_translations.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarnvik {

QString qtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool installQtPortuguese(QCoreApplication& app) {
    // Named outright rather than taken from QLocale::system(): the interface
    // is Portuguese on every locale.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QString::fromLatin1(kQtCatalogue), qtTranslationsFolder())) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace tarnvik
