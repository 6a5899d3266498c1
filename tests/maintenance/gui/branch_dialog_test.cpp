// TFFilial driven as the administrator would, offscreen, on a fresh store
// database, with the CNPJ services faked on loopback, and with its row held
// by another attachment while it is stored.
#include "data/closing.h"
#include "db/database.h"
#include "maintenance/gui/branch_dialog.h"
#include "maintenance/gui/maintenance_look.h"
#include "support/fake_web_service.h"
#include "support/maintenance_fixture.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"
#include "support/widget_child.h"
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

// Every test builds a Store, opens a TFFilial on it and works the form through its widgets, which
// are found by object name. A click may start a lookup or a store that ends later, so the tests
// wait for the form to stop waiting, for a button to be enabled again or for a signal before they
// compare. They then check the fields, the recorded dialogs, the requests that reached the fake
// service and the rows seen through the seeder's own connection. Answers to questions are queued
// before the click that asks them.
QString field(QWidget& w, const char* name) {
    return child<QLineEdit>(w, name)->text();
}

// Returns once the button's handler has run; work that the handler only started may still be going
// on.
void click(QWidget& w, const char* name) {
    QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton);
}

// The text is sent key by key, as a user would type it, so it passes through the field's own input
// handling, which setText would bypass. Selecting everything first makes the keys replace the old
// text; an empty text sends no key and so leaves the field as it was.
void typeInto(QWidget& w, const char* name, const QString& text) {
    auto* edit = child<QLineEdit>(w, name);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The canned answer for the one CNPJ the fake service knows. Street and number come apart, and it
// holds nothing for IE, FRANQUIA or IBGE, so those fields must stay empty after a lookup.
const QByteArray kBrasilApi = R"({"cnpj":"11222333000181","razao_social":"MERCADO CENTRAL LTDA",
"nome_fantasia":"CENTRAL","logradouro":"PAULISTA","numero":"1578","bairro":"BELA VISTA",
"municipio":"SAO PAULO","uf":"SP","cep":"01311000"})";

// Holds what a form needs and must outlive it, so tests declare the Store before the form. Members
// are destroyed in reverse order: the seeder and the database go before the temporary directory
// that contains the database file.
struct Store {
    Store() {
        dbPath = createEmbeddedDatabase(dir.path());
        database.attach(AttachmentParameters{QString(), dbPath, serverPassword()});
        seeder = std::make_unique<SqlSeeder>(dbPath);
        // Only BrasilAPI is pointed at the fake, so the tests look up with this service or with
        // none.
        provider.setBaseUrl(CnpjProvider::BrasilAPI, fake.baseUrl() + "api/cnpj/v1/");
        provider.setTimeoutsMs(2000, 3000);
        // The path holds bare digits, so a CNPJ typed with dots and slash finds this answer only
        // if the punctuation is taken out before the request.
        fake.setAnswer("/api/cnpj/v1/11222333000181", answer(200, kBrasilApi));
    }
    // Gives back a form whose first read has finished, so that tests start from filled fields.
    // QVERIFY cannot be used in a function that returns a value, hence qFatal, which ends the
    // whole run when the read takes more than 30 s.
    std::unique_ptr<TFFilial> open() {
        auto form = std::make_unique<TFFilial>(database.parameters(), dialogs, provider);
        form->show();
        // The branch row is read away from the window's thread.
        if (!QTest::qWaitFor([&] { return !form->waiting(); }, 30000))
            qFatal("the branch row was not read");
        return form;
    }
    // Counts through the seeder's connection, so a new row the form has not stored yet does not
    // show up.
    int count() { return seeder->scalar("select count(*) from filial").toInt(); }

    QTemporaryDir dir;
    QString dbPath;
    Database database;
    RecordingDialogs dialogs;
    FakeWebService fake;
    CnpjProviderClient provider;
    std::unique_ptr<SqlSeeder> seeder;
};

} // namespace

class BranchDialogTest : public QObject {
    Q_OBJECT
  private slots:
    // The CNPJ field opens with its own name as its text. Clicking without typing anything
    // therefore submits "EditCNPJ", which is not 14 digits and has to be refused before any
    // service is asked.
    void opensOnTheBranchRowAndRefusesTheInitialText() {
        Store s;
        s.seeder->exec("insert into filial (ID, FRANQUIA, RAZAO_SOCIAL, CNPJ) "
                       "values (7, 'FRQ01', 'Mercado Boa Vista', '11222333000181')");
        auto form = s.open();
        QCOMPARE(form->windowTitle(), QStringLiteral("FFilial"));
        QCOMPARE(child<QLabel>(*form, "Label17")->text(), QStringLiteral("Adicionar Filial"));
        // The title reads whole below the background's top band, clear of the
        // CNPJ row.
        const QRect title = child<QLabel>(*form, "Label17")->geometry();
        QVERIFY(title.top() >= topBandDepth(form->size()));
        QVERIFY(title.bottom() < child<QWidget>(*form, "LabelCNPJ")->geometry().top());
        auto* providers = child<QComboBox>(*form, "cbbProvedor");
        QStringList items;
        for (int i = 0; i < providers->count(); ++i) {
            items << providers->itemText(i);
            // The data of each entry equals its position, so the tests can pick a service by
            // index.
            QCOMPARE(providers->itemData(i).toInt(), i);
        }
        QCOMPARE(items, (QStringList{"cwsNenhum", "cwsBrasilAPI", "cwsReceitaWS", "cwsCNPJWS",
                                     "cwsMinhaReceita"}));
        QCOMPARE(providers->currentIndex(), 0);
        QCOMPARE(field(*form, "EditCNPJ"), QStringLiteral("EditCNPJ"));
        QCOMPARE(field(*form, "DBEdit1"), QStringLiteral("Mercado Boa Vista"));
        QCOMPARE(field(*form, "DBEdit3"), QStringLiteral("FRQ01"));

        click(*form, "Button1");
        QCOMPARE(s.dialogs.shown.size(), std::size_t(1));
        QCOMPARE(s.dialogs.shown[0].icon, UserDialogs::Icon::Error);
        QCOMPARE(s.dialogs.shown[0].text,
                 QStringLiteral("CNPJ deve ter 14 dígitos. (Apenas números)"));
        // The new row is there, empty; closing drops it.
        QCOMPARE(form->editor().state(), BranchEditor::State::Insert);
        // The refusal does not take back the new row: the editor stays in Insert, and the existing
        // branch's name has left the field.
        QCOMPARE(field(*form, "DBEdit1"), QString());
        // Destroying the form here rather than at the end lets the test see that the row never
        // stored has vanished with it.
        form.reset();
        QCOMPARE(s.count(), 1);
        QVERIFY(s.fake.requests().empty());
    }

    void lookupFillsTheNewRowAndGravarStoresIt() {
        Store s;
        auto form = s.open();
        // Created before any click, so that no signal can be missed.
        QSignalSpy stored(form.get(), &TFFilial::branchStored);
        typeInto(*form, "EditCNPJ", "11.222.333/0001-81");
        child<QComboBox>(*form, "cbbProvedor")->setCurrentIndex(1); // cwsBrasilAPI
        click(*form, "Button1");
        // The service is asked away from the window; the form takes no click
        // and cannot be closed until it has answered.
        QVERIFY(!child<QPushButton>(*form, "Button2")->isEnabled());
        // reject() is the way a dialog goes when Esc is pressed, so this covers leaving by the
        // keyboard as well.
        form->reject();
        QVERIFY(form->isVisible());
        QCOMPARE(s.dialogs.shown.size(), std::size_t(1));
        QCOMPARE(s.dialogs.shown[0].text,
                 QStringLiteral("Aguarde o término da consulta do CNPJ antes de fechar."));
        QTRY_VERIFY(child<QPushButton>(*form, "Button2")->isEnabled());
        QVERIFY2(s.dialogs.shown.size() == 1, qPrintable(s.dialogs.shown.back().text));
        // Emptied so that the box expected at the end of the test is again the first one.
        s.dialogs.shown.clear();
        QCOMPARE(field(*form, "DBEdit1"), QStringLiteral("MERCADO CENTRAL LTDA"));
        QCOMPARE(field(*form, "DBEdit2"), QStringLiteral("CENTRAL"));
        // Logradouro "PAULISTA" and numero "1578" from the answer are joined by a blank into one
        // field.
        QCOMPARE(field(*form, "DBEdit9"), QStringLiteral("PAULISTA 1578"));
        QCOMPARE(field(*form, "DBEdit10"), QStringLiteral("BELA VISTA"));
        QCOMPARE(field(*form, "DBEdit8"), QStringLiteral("SAO PAULO"));
        QCOMPARE(field(*form, "DBEdit7"), QStringLiteral("SP"));
        QCOMPARE(field(*form, "DBEdit6"), QStringLiteral("01311000"));
        for (const char* byHand : {"DBEdit4", "DBEdit3", "DBEdit5"}) // IE, FRANQUIA, IBGE
            QVERIFY2(field(*form, byHand).isEmpty(), byHand);
        QCOMPARE(s.count(), 0); // nothing stored yet

        typeInto(*form, "DBEdit3", "FRQ09");
        click(*form, "Button2");
        // Stored away from the window: the form takes no click meanwhile.
        QVERIFY(!child<QPushButton>(*form, "Button2")->isEnabled());
        QVERIFY(child<QLineEdit>(*form, "DBEdit3")->isReadOnly());
        QTRY_COMPARE(stored.count(), 1);
        QVERIFY(s.dialogs.asked.empty()); // the only branch
        // Waited for separately, since the signal may arrive before the form is released again,
        // and the next click needs an enabled button.
        QTRY_VERIFY(child<QPushButton>(*form, "Button2")->isEnabled());
        const auto rows =
            s.seeder->rows("select CNPJ, RAZAO_SOCIAL, FRANQUIA, LOGRADOURO from filial");
        QCOMPARE(rows.size(), 1);
        // The CNPJ is stored as it was typed, punctuation included, although the lookup used the
        // digits alone.
        QCOMPARE(rows[0], (QVariantList{"11.222.333/0001-81", "MERCADO CENTRAL LTDA", "FRQ09",
                                        "PAULISTA 1578"}));

        // Nothing pending now.
        click(*form, "Button2");
        QCOMPARE(s.dialogs.shown.size(), std::size_t(1));
        QCOMPARE(s.dialogs.shown[0].icon, UserDialogs::Icon::Error);
        QCOMPARE(stored.count(), 1);
    }

    // With branch 7 already there, storing another one asks first. No must keep the typed row
    // pending, so that the second click, answered with Yes, stores the same text without typing it
    // again.
    void nenhumAddsAnEmptyRowToFillByHandAndASecondBranchAsksFirst() {
        Store s;
        s.seeder->exec("insert into filial (ID, RAZAO_SOCIAL) values (7, 'Mercado Boa Vista')");
        auto form = s.open();
        typeInto(*form, "EditCNPJ", "11222333000181");
        click(*form, "Button1"); // cwsNenhum: no lookup, no message
        QVERIFY(s.dialogs.shown.empty());
        QVERIFY(s.fake.requests().empty());
        QCOMPARE(field(*form, "DBEdit1"), QString());
        typeInto(*form, "DBEdit1", "Loja Nova");
        typeInto(*form, "DBEdit7", "RJ");

        s.dialogs.answerNext(UserDialogs::Answer::No);
        click(*form, "Button2");
        QTRY_VERIFY(!form->waiting());
        QCOMPARE(s.count(), 1);
        QCOMPARE(field(*form, "DBEdit1"), QStringLiteral("Loja Nova")); // still pending
        // The question names the branch that already exists, so the user can see what the new one
        // would stand beside.
        QVERIFY(s.dialogs.asked.back().text.contains("ID 7 - Mercado Boa Vista"));
        QCOMPARE(s.dialogs.asked.back().defaultAnswer, UserDialogs::Answer::No);

        s.dialogs.answerNext(UserDialogs::Answer::Yes);
        click(*form, "Button2");
        QTRY_COMPARE(s.count(), 2);
        QCOMPARE(
            s.seeder->scalar("select UF from filial where RAZAO_SOCIAL = 'Loja Nova'").toString(),
            QStringLiteral("RJ"));
        QVERIFY(s.dialogs.scriptUsedUp());
    }

    // No new row was begun here, so "Button2" updates row 7 in place: IE becomes 222, the count
    // stays 1 and no question is asked.
    void editsTheCurrentRowAndRefusesAProviderTypedIn() {
        Store s;
        s.seeder->exec("insert into filial (ID, FRANQUIA, IE) values (7, 'FRQ01', '111')");
        auto form = s.open();
        typeInto(*form, "DBEdit4", "222");
        click(*form, "Button2");
        QTRY_VERIFY(!form->waiting());
        QCOMPARE(s.seeder->scalar("select IE from filial where ID = 7").toString(),
                 QStringLiteral("222"));
        QCOMPARE(s.count(), 1);

        auto* providers = child<QComboBox>(*form, "cbbProvedor");
        // "cwsOutro" is none of the entries, so it exists only as text in the edit part of the
        // combo box.
        providers->setCurrentText("cwsOutro");
        // The CNPJ is a valid one, so the error that follows can only be about the provider.
        typeInto(*form, "EditCNPJ", "11222333000181");
        click(*form, "Button1");
        QCOMPARE(s.dialogs.shown.size(), std::size_t(1));
        QCOMPARE(s.dialogs.shown[0].icon, UserDialogs::Icon::Error);
        QVERIFY(s.fake.requests().empty());
    }

    // The POS holds the branch row: "Gravar Dados" waits for it away from
    // the window, which answers and says it waits. The close box is refused
    // with a word while the row is being stored, and taken at once while the
    // program is closing; either way the store gives up within the lock
    // time-out and changes nothing.
    void storeOfAHeldRowKeepsTheFormAnswering() {
        Store s;
        s.seeder->exec("insert into filial (ID, FRANQUIA, IE) values (7, 'FRQ01', '111')");
        auto form = s.open();
        // The other attachment has changed the row without committing, so 999 is never seen by
        // anyone else and the stored IE remains 111.
        HeldRow held(s.dbPath, QStringLiteral("update filial set IE = '999' where ID = 7"));
        typeInto(*form, "DBEdit4", "222");
        TickGaps gaps;
        click(*form, "Button2");
        QVERIFY(form->waiting());
        QVERIFY(!child<QPushButton>(*form, "Button1")->isEnabled());
        QCOMPARE(child<QLabel>(*form, "lblAndamento")->text(),
                 QStringLiteral("Aguardando o banco de dados..."));
        QTest::qWait(800); // past the count, into the write's lock wait
        QVERIFY(form->waiting());
        // Refused with a message, and the form stays open. This is the first box; the second comes
        // when the store gives up.
        form->close();
        QVERIFY(form->isVisible());
        QCOMPARE(s.dialogs.shown.size(), std::size_t(1));
        QCOMPARE(s.dialogs.shown[0].text,
                 QStringLiteral("Aguarde o término da gravação da filial antes de fechar."));
        // The limit is longer than the default of five seconds, to leave room for the lock
        // time-out.
        QTRY_VERIFY_WITH_TIMEOUT(!form->waiting(), 10000);
        QVERIFY2(gaps.longest < 200, qPrintable(QString::number(gaps.longest)));
        QCOMPARE(s.dialogs.shown.size(), std::size_t(2));
        QVERIFY2(s.dialogs.shown[1].text.startsWith(QStringLiteral("A filial não foi gravada")),
                 qPrintable(s.dialogs.shown[1].text));
        // The failed store keeps the edit, which lets the next click try the same change again.
        QCOMPARE(form->editor().state(), BranchEditor::State::Edit); // still pending

        click(*form, "Button2");
        QTest::qWait(800);
        QVERIFY(form->waiting());
        // Begun while the second store still waits for the lock, so that closing the form meets
        // running work.
        beginClosing();
        QElapsedTimer closing;
        closing.start();
        form->close();
        const bool closed = !form->isVisible();
        // Destroying the form must not wait for the job, so this falls inside the measured 500 ms.
        form.reset();
        // Reset before the first check: a failing QVERIFY would leave the test at once with the
        // closing state still on, and later tests would run under it.
        endClosing();
        QVERIFY(closed);
        QVERIFY2(closing.elapsed() < 500, qPrintable(QString::number(closing.elapsed())));
        // The job outlives the form. It has to end before the Store and its database directory go,
        // and before the checks below mean anything.
        QTRY_COMPARE_WITH_TIMEOUT(jobThreadsRunning(), 0, 10000);
        // Still the two boxes from the first attempt: the second failure, coming after the form
        // has gone, is not shown.
        QCOMPARE(s.dialogs.shown.size(), std::size_t(2));
        QCOMPARE(s.seeder->scalar("select IE from filial where ID = 7").toString(),
                 QStringLiteral("111"));
    }
};

// Widgets need a full QApplication, which this main creates, unlike the guiless one.
QTEST_MAIN(BranchDialogTest)
#include "branch_dialog_test.moc"
