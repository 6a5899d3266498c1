// The window as the program opens it, through its one entry (window_entry.h):
// the program's own application object, the real window, boxes and console,
// on a store PC set up in English (LANG, LC_ALL and LANGUAGE say en_US) with
// two screens, the primary one to the right of the other. What a person
// meets there: the window in the middle of the primary screen, and Qt's own
// texts in Portuguese (the administrator's password prompt, the destructive
// question of "Zerar Tabelas", the context menus of the console's fields).
#include "data/quit_deadline.h"
#include "engine/engine.h"
#include "gui/main_window.h"
#include "gui/password_prompt.h"
#include "gui/window_entry.h"
#include "maintenance/gui/console_form.h"
#include "support/settings_file.h"
#include "support/test_database.h"
#include "support/when_shown.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

// The primary screen first; the other one lies at the origin, so a window
// placed by the virtual desktop's corner or centre is not mistaken for one
// centred on the primary screen.
const char kScreens[] =
    R"({"screens": [{"name": "Loja", "x": 1280, "y": 0, "width": 1366, "height": 768},
                    {"name": "Outra", "x": 0, "y": 0, "width": 1280, "height": 1024}]})";

template <typename T> T* child(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

// A button's or an action's text as read: no mnemonic, no shortcut.
QString shownText(QString text) {
    text = text.section(QLatin1Char('\t'), 0, 0);
    return text.remove(QLatin1Char('&'));
}

QStringList buttonTexts(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (const QAbstractButton* b : buttons)
        texts << shownText(b->text());
    texts.sort();
    return texts;
}

// The entries of the menu a right click on `field` opens.
QStringList contextMenuTexts(QWidget* field) {
    std::unique_ptr<QMenu> menu;
    if (auto* line = qobject_cast<QLineEdit*>(field))
        menu.reset(line->createStandardContextMenu());
    else
        menu.reset(qobject_cast<QPlainTextEdit*>(field)->createStandardContextMenu());
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << shownText(a->text());
    return texts;
}

TFPrincipal* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TFPrincipal*>(w))
            return window;
    return nullptr;
}

} // namespace

class WindowEntryTest : public QObject {
    Q_OBJECT
  private slots:
    // The program's window from start to "Sair": centred on the primary
    // screen; "Manutenção" asks the password with "OK" and "Cancelar"; in
    // the console the fields' menus and the question before emptying the
    // store's tables are in Portuguese, and "Não" empties nothing.
    void theProgramsWindowSpeaksPortuguese() {
        QTemporaryDir dir;
        const QString db = createEmbeddedDatabase(dir.path());
        SqlSeeder(db).execAll(
            {"insert into filial (ID, FRANQUIA, RAZAO_SOCIAL, ENVIA, RECEBE) "
             "values (7, 'FRQ01', 'Mercado Boa Vista', 0, 0)",
             "insert into vendas (NUM_FAT, DATA, SINCRONIZA) values (1, '2026-12-01', 0)"});
        SettingsFile settings;
        settings.base = db;
        QVERIFY(settings.writeTo(dir.path()));
        EngineSetup setup;
        setup.appDir = dir.path();
        setup.startTimers = false;
        setup.secrets.dbPassword = serverPassword();
        setup.secrets.adminPasswordPlain = QStringLiteral("adm 123");
        Engine engine(setup);

        QRect placed;
        QStringList promptButtons;
        QStringList questionButtons;
        QString question;
        QStringList lineMenu;
        QStringList editorMenu;
        bool asked = false;
        whenShown<maintenance::TFScripts>([&](maintenance::TFScripts* console) {
            QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(console, "DBEdit1")->text(),
                                      QStringLiteral("BANDEIRACARTAO"), 30000);
            lineMenu = contextMenuTexts(child<QLineEdit>(console, "DBEdit1"));
            editorMenu = contextMenuTexts(child<QPlainTextEdit>(console, "Memo1"));
            whenShown<QMessageBox>(
                [&](QMessageBox* box) {
                    question = box->text();
                    questionButtons = buttonTexts(box->buttons());
                    for (QAbstractButton* b : box->buttons())
                        if (box->buttonRole(b) == QMessageBox::NoRole)
                            b->click();
                    asked = true;
                },
                [](QMessageBox* box) { return box->text().startsWith("Deseja apagar"); });
            auto* empty = child<QPushButton>(console, "btnZerarTabelas");
            QTRY_VERIFY_WITH_TIMEOUT(empty->isEnabled(), 30000);
            QTest::mouseClick(empty, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(asked, 30000);
        });
        QTimer::singleShot(0, [&] {
            // Whatever happens below, the window closes and runWindow returns.
            struct Quit {
                ~Quit() { closeWindowsAndQuit(); }
            } quit;
            QTRY_VERIFY(mainWindow() && mainWindow()->isVisible());
            placed = mainWindow()->geometry();
            // The console goes to the database the start steps found.
            QTRY_VERIFY_WITH_TIMEOUT(mainWindow()->startStepsDone(), 30000);
            whenShown<PasswordPrompt>([&](PasswordPrompt* prompt) {
                promptButtons = buttonTexts(prompt->findChild<QDialogButtonBox*>()->buttons());
                QTest::keyClicks(child<QLineEdit>(prompt, "passwordEntry"), "adm 123");
                QTest::keyClick(child<QLineEdit>(prompt, "passwordEntry"), Qt::Key_Return);
            });
            // The prompt, then the console, each modal: this returns when the
            // console has closed.
            QTest::mouseClick(child<QPushButton>(mainWindow(), "Manutencao"), Qt::LeftButton);
        });
        // Returns once the window has closed; from then on the program's end
        // is bounded, as the program's own (main ends this process in time).
        runWindow(engine, setup.secrets, QString());

        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(QGuiApplication::primaryScreen()->name(), QStringLiteral("Loja"));
        QVERIFY2(free.contains(placed),
                 qPrintable(QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y())));
        QVERIFY(qAbs((placed.left() - free.left()) - (free.right() - placed.right())) <= 1);
        QVERIFY(qAbs((placed.top() - free.top()) - (free.bottom() - placed.bottom())) <= 1);

        QCOMPARE(promptButtons, (QStringList{"Cancelar", "OK"}));
        QVERIFY2(question.startsWith("Deseja apagar todos os registros das tabelas"),
                 qPrintable(question));
        QCOMPARE(questionButtons, (QStringList{"Não", "Sim"}));
        for (const QStringList& menu : {lineMenu, editorMenu}) {
            for (const char* entry : {"Copiar", "Colar", "Selecionar tudo"})
                QVERIFY2(menu.contains(entry), qPrintable(menu.join(" | ")));
            for (const char* english : {"Copy", "Paste", "Select All"})
                QVERIFY2(!menu.contains(english), qPrintable(menu.join(" | ")));
        }
        // "Não" emptied nothing.
        QCOMPARE(SqlSeeder(db).scalar("select count(*) from vendas").toInt(), 1);
    }
};

int main(int argc, char** argv) {
    // The screens and the locale are the platform's and the process's from
    // the start: set before the application object exists.
    QTemporaryDir screens;
    QFile config(screens.filePath("screens.json"));
    if (!config.open(QIODevice::WriteOnly) || config.write(kScreens) < 0)
        qFatal("cannot write the screens' configuration");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANGUAGE", "en_US:en");
    const std::unique_ptr<QCoreApplication> app = makeWindowApplication(argc, argv);
    WindowEntryTest test;
    const int status = QTest::qExec(&test, argc, argv);
    endedCleanly(status);
    return status;
}
#include "window_entry_test.moc"
