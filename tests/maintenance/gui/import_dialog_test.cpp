// TFImportarDados driven as the administrator would, offscreen, against a
// source database on the local Firebird server.
#include "maintenance/gui/import_dialog.h"
#include "maintenance/gui/maintenance_look.h"
#include "maintenance/sql_text.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"
#include "support/widget_child.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

// Reads one column as the person sees it, top to bottom; an empty grid gives an empty list.
// Firebird pads names from its system tables with blanks, so they are trimmed, or "ZETA" would not
// compare equal.
QStringList gridColumn(QTableView* grid, int column) {
    QStringList values;
    auto* model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row)
        values << withoutTrailingBlanks(model->data(model->index(row, column)).toString());
    return values;
}

// connectionNames() lists registered connections, open or closed. A false answer thus means the
// dialog removed its connection and did not merely close it.
bool importConnectionOpen() {
    for (const QString& name : QSqlDatabase::connectionNames())
        if (name.startsWith("FDConnFIREBIRD"))
            return true;
    return false;
}

// A source with one extra table whose columns are declared out of alphabetical order, ZCOL before
// ACOL. This lets the test tell a list sorted by name from one in declared order. The temporary
// directory must outlive the dialog's connection to the file in it.
struct Source {
    Source() {
        path = createServerDatabase(dir.path(), "origem.fdb");
        SqlSeeder seed(serverHost() + ":" + path);
        seed.exec("create table ZETA (ZCOL integer, ACOL varchar(10))");
        seed.exec("insert into ZETA values (5, 'cinco')");
    }
    QTemporaryDir dir;
    QString path;
};

// Fills the connection panel and presses "Abrir Conexão". The version is
// picked from the list, or, with `typed`, typed into it.
void openConnection(TFImportarDados& d, const QString& user, const QString& password,
                    const QString& version, bool typed = false) {
    // keyClicks adds to what a field already holds, so both fields must be empty when this is
    // called.
    QTest::keyClicks(child<QLineEdit>(d, "edtUserFirebird"), user);
    QTest::keyClicks(child<QLineEdit>(d, "edtPWSFirebird"), password);
    // findText gives -1 for a text not in the list, so an empty version leaves nothing chosen;
    // "1.0" gives 0, the first entry. Typing goes to the line edit and leaves the choice to the
    // box itself.
    auto* versions = child<QComboBox>(d, "ComboBox1");
    if (typed)
        QTest::keyClicks(versions->lineEdit(), version);
    else
        versions->setCurrentIndex(versions->findText(version));
    QTest::mouseClick(child<QPushButton>(d, "openFirebird"), Qt::LeftButton);
}

// The title reads whole: it lies below the background's top band.
void titleClearOfTheBand(TFImportarDados& d) {
    // The band's depth depends on the dialog's size, so this is called again after a resize. A
    // failed check returns from this helper only; the test is still marked as failed.
    const QRect title = child<QLabel>(d, "lblTitulo")->geometry();
    QVERIFY2(title.top() >= topBandDepth(d.size()),
             qPrintable(QStringLiteral("title at %1, band down to %2 at height %3")
                            .arg(title.top())
                            .arg(topBandDepth(d.size()))
                            .arg(d.height())));
    // top + height is the first row below the title, so touching is allowed: a title at 60 with
    // height 20 covers 60 to 79, and the group may begin at 80.
    QVERIFY(title.top() + title.height() <=
            child<QWidget>(d, "GroupBox1")->geometry().top()); // nor on the group
}

} // namespace

// Drives the dialog without a console around it. Its height tells the stage it has reached: 296
// with only the source choice, 400 with the connection panel, 980 once a connection was tried,
// whether it succeeded or not.
class ImportDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void opensOnTheSourceChoiceOnly() {
        RecordingDialogs dialogs;
        TFImportarDados d("PRODUTOS", dialogs);
        // isVisible() is false for every child until the window is shown, so without this the
        // checks on the hidden panels would prove nothing.
        d.show();
        QCOMPARE(d.windowTitle(), QStringLiteral("Importação de Dados"));
        QCOMPARE(child<QLabel>(d, "lblTitulo")->text(),
                 QStringLiteral("Importar dados para Tabela PRODUTOS"));
        QCOMPARE(d.size(), QSize(883, 296));
        titleClearOfTheBand(d);
        // The Firebird pictures come from the library's resources.
        QVERIFY(!child<QLabel>(d, "Image1")->pixmap().isNull());
        QVERIFY(!child<QToolButton>(d, "fonteFIREBIRD")->icon().pixmap(QSize(56, 56)).isNull());
        QVERIFY(!child<QWidget>(d, "pnlFirebird")->isVisible());
        QVERIFY(!child<QWidget>(d, "pnlImportaFIREBIRD")->isVisible());
        auto* versions = child<QComboBox>(d, "ComboBox1");
        QCOMPARE(versions->count(), 5);
        QStringList items;
        for (int i = 0; i < versions->count(); ++i)
            items << versions->itemText(i);
        QCOMPARE(items, (QStringList{"1.0", "2.0", "2.5", "3.0", "4.0"}));
        // No version is chosen at the start, the same state as the "no version" row of the failure
        // test.
        QCOMPARE(versions->currentIndex(), -1);
        QCOMPARE(child<QLineEdit>(d, "edtPWSFirebird")->echoMode(), QLineEdit::Password);
        QVERIFY(!child<QPushButton>(d, "BitBtn1")->isEnabled());
        QCOMPARE(child<QPushButton>(d, "BitBtn1")->text(), QStringLiteral("Iniciar Importação"));
        for (const char* grid : {"DBGrid1", "DBGrid2", "DBGrid3"})
            QCOMPARE(child<QTableView>(d, grid)->editTriggers(),
                     QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));

        // "..." before a source is chosen.
        QTest::mouseClick(child<QPushButton>(d, "btnOpenPathFile"), Qt::LeftButton);
        // One error box and no file prompt: the source is checked before a path is asked for.
        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].icon, UserDialogs::Icon::Error);
        QCOMPARE(dialogs.shown[0].caption, QStringLiteral("Atenção"));
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("Escolha uma fonte de dados válido"));
        QVERIFY(dialogs.asked.empty());
    }

    void previewsTheSourceAndLetsItGoOnClose() {
        Source source;
        RecordingDialogs dialogs;
        // On the heap because WA_DeleteOnClose makes Qt delete the dialog; an object on the stack
        // would be destroyed twice.
        auto* d = new TFImportarDados("PRODUTOS", dialogs);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->show();
        // Text left in the user field must be cleared when the source is chosen; openConnection
        // relies on this, since it types into the field.
        child<QLineEdit>(*d, "edtUserFirebird")->setText("edtUserFirebird");
        QTest::mouseClick(child<QToolButton>(*d, "fonteFIREBIRD"), Qt::LeftButton);
        QCOMPARE(d->fonteDados(), QStringLiteral("F"));
        QCOMPARE(d->size(), QSize(883, 400));
        titleClearOfTheBand(*d);
        QVERIFY(child<QWidget>(*d, "pnlFirebird")->isVisible());
        QVERIFY(child<QLineEdit>(*d, "edtUserFirebird")->text().isEmpty());

        dialogs.choosePathNext(source.path);
        QTest::mouseClick(child<QPushButton>(*d, "btnOpenPathFile"), Qt::LeftButton);
        QCOMPARE(dialogs.asked.back().kind, RecordingDialogs::Asked::Kind::OpenFile);
        QCOMPARE(child<QLineEdit>(*d, "Edit1")->text(), source.path);

        openConnection(*d, "SYSDBA", serverPassword(), "2.5");
        // The message may be worked out even when the check passes, so shown[0] is read only when
        // a box exists.
        QVERIFY2(dialogs.shown.empty(),
                 dialogs.shown.empty() ? "" : qPrintable(dialogs.shown[0].text));
        QCOMPARE(d->size(), QSize(883, 980));
        titleClearOfTheBand(*d);
        QVERIFY(child<QWidget>(*d, "pnlImportaFIREBIRD")->isVisible());
        auto* tables = child<QTableView>(*d, "DBGrid2");
        const QStringList names = gridColumn(tables, 0);
        QVERIFY(names.contains("ZETA") && names.contains("FILIAL"));
        // The first table is current, and its columns and rows are shown.
        QCOMPARE(tables->currentIndex().row(), 0);
        QCOMPARE(d->source().followedTable(), names.first());

        // The other two grids follow within this call, so they are compared directly, without
        // waiting.
        tables->setCurrentIndex(tables->model()->index(int(names.indexOf("ZETA")), 0));
        // Column names come sorted, ACOL before ZCOL, while the rows keep the declared order.
        // Column 1 of DBGrid1 is therefore ACOL, with 'cinco'.
        QCOMPARE(gridColumn(child<QTableView>(*d, "DBGrid3"), 0), (QStringList{"ACOL", "ZCOL"}));
        QCOMPARE(gridColumn(child<QTableView>(*d, "DBGrid1"), 1), QStringList{"cinco"});

        // Clicking the logo again keeps the path and the connection.
        QTest::mouseClick(child<QToolButton>(*d, "fonteFIREBIRD"), Qt::LeftButton);
        // The window shrinks back to the connection stage although the connection stays open, so
        // the height alone doesn't tell whether a source is connected.
        QCOMPARE(d->size(), QSize(883, 400));
        QCOMPARE(child<QLineEdit>(*d, "Edit1")->text(), source.path);
        QVERIFY(d->source().isOpen());

        // close() only schedules the deletion, which the event loop carries out while QTRY_VERIFY
        // waits. From then on d must not be used.
        QPointer<TFImportarDados> alive(d);
        d->close();
        QTRY_VERIFY(alive.isNull());
        QVERIFY(!importConnectionOpen());
    }

    void failedConnectionsShowTheErrorAndAnEmptyTableArea_data() {
        // Each row spoils one thing and keeps the rest as in the working case: the password, the
        // version, or the way the version is entered.
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("wrongPassword");
        QTest::addColumn<bool>("typed");
        QTest::newRow("wrong password") << "2.5" << true << false;
        QTest::newRow("1.0") << "1.0" << false << false;
        QTest::newRow("no version") << "" << false << false;
        QTest::newRow("3.0 on port 3051") << "3.0" << false << false;
        // Text typed into the list chooses no version, even one it spells.
        QTest::newRow("2.5 typed") << "2.5" << false << true;
    }
    void failedConnectionsShowTheErrorAndAnEmptyTableArea() {
        QFETCH(QString, version);
        QFETCH(bool, wrongPassword);
        QFETCH(bool, typed);
        Source source;
        RecordingDialogs dialogs;
        TFImportarDados d("PRODUTOS", dialogs);
        d.show();
        // The source is chosen first, as this shows the panel with the fields and the button used
        // below.
        QTest::mouseClick(child<QToolButton>(d, "fonteFIREBIRD"), Qt::LeftButton);
        child<QLineEdit>(d, "Edit1")->setText(source.path);
        openConnection(d, "SYSDBA", wrongPassword ? "nao-e-esta" : serverPassword(), version,
                       typed);
        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].icon, UserDialogs::Icon::None);
        QVERIFY(!dialogs.shown[0].text.isEmpty());
        // The error text is shown to the person, so the password that was typed must not appear in
        // it.
        QVERIFY(!dialogs.shown[0].text.contains("nao-e-esta"));
        // The table area opens after a failure too, but empty and with no source open, so its
        // being visible is no sign of a connection.
        QCOMPARE(d.size(), QSize(883, 980));
        QVERIFY(child<QWidget>(d, "pnlImportaFIREBIRD")->isVisible());
        QCOMPARE(child<QTableView>(d, "DBGrid2")->model()->rowCount(), 0);
        QVERIFY(!d.source().isOpen());
    }
};

QTEST_MAIN(ImportDialogTest)
#include "import_dialog_test.moc"
