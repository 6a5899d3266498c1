// Storing and editing rows of `filial` through the branch registration's
// logic, against a fresh embedded database opened with the program's own
// connection code.
#include "db/branch_record.h"
#include "db/database.h"
#include "db/db_error.h"
#include "maintenance/branch_editor.h"
#include "support/maintenance_fixture.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

struct Store {
    Store() {
        dbPath = createEmbeddedDatabase(dir.path());
        database.attach(AttachmentParameters{QString(), dbPath, serverPassword()});
        seeder = std::make_unique<SqlSeeder>(dbPath);
    }
    QVariantList row(const QString& where, const QString& columns) {
        const auto rows = seeder->rows("select " + columns + " from filial where " + where);
        if (rows.isEmpty())
            return {};
        QVariantList row = rows.first();
        for (QVariant& v : row)
            if (v.isNull())
                v = QVariant(); // NULL of any type compares as NULL
        return row;
    }
    int count() { return seeder->scalar("select count(*) from filial").toInt(); }
    void seedBranch() {
        seeder->exec("insert into filial (ID, FRANQUIA, RAZAO_SOCIAL, CNPJ, IE, ENVIA, RECEBE) "
                     "values (7, 'FRQ01', 'Mercado Boa Vista', '11222333000181', '123', 1, 1)");
    }

    QTemporaryDir dir;
    QString dbPath;
    Database database;
    RecordingDialogs dialogs;
    std::unique_ptr<SqlSeeder> seeder;
};

CompanyData company(const QString& numero = "1578") {
    return {"MERCADO CENTRAL LTDA", "CENTRAL",   "PAULISTA", numero,
            "BELA VISTA",           "São Paulo", "SP",       "01311000"};
}

} // namespace

class BranchEditorTest : public QObject {
    Q_OBJECT
  private slots:
    void newRowFromALookupIsStoredAndStaysCurrent() {
        Store s;
        BranchEditor editor(s.database.handle());
        editor.open();
        QVERIFY(!editor.hasRow());
        QVERIFY(editor.append(s.dialogs));
        // A number the service left empty leaves the street's trailing space;
        // the CNPJ goes in as typed.
        editor.fill(company(""), "12.ABC.345/01DE-35");
        QCOMPARE(editor.text("LOGRADOURO"), QStringLiteral("PAULISTA "));
        QVERIFY(editor.store(s.dialogs)); // the only branch: nothing to ask
        QVERIFY(s.dialogs.asked.empty());
        QCOMPARE(s.count(), 1);
        QCOMPARE(s.row("1 = 1", "CNPJ, RAZAO_SOCIAL, FANTASIA, LOGRADOURO, BAIRRO, XMUNICIPIO, UF, "
                                "CEP, IE, FRANQUIA, IBGE, ID, ENVIA"),
                 (QVariantList{"12.ABC.345/01DE-35", "MERCADO CENTRAL LTDA", "CENTRAL", "PAULISTA ",
                               "BELA VISTA", "São Paulo", "SP", "01311000", QVariant(), QVariant(),
                               QVariant(), QVariant(), QVariant()}));

        // The stored row stays current: typing edits it in place.
        editor.setText("FRANQUIA", "FRQ09");
        editor.setText("IBGE", "3550308");
        QCOMPARE(editor.state(), BranchEditor::State::Edit);
        QVERIFY(editor.store(s.dialogs));
        QCOMPARE(s.count(), 1);
        QCOMPARE(s.row("1 = 1", "FRANQUIA, IBGE, RAZAO_SOCIAL"),
                 (QVariantList{"FRQ09", "3550308", "MERCADO CENTRAL LTDA"}));
    }

    void whatTheServiceLeftEmptyIsStoredEmptyNotNull() {
        Store s;
        BranchEditor editor(s.database.handle());
        editor.open();
        QVERIFY(editor.append(s.dialogs));
        // A service that knows no trade name, district or postcode: its empty
        // texts are what the branch receives. Only IE, FRANQUIA and IBGE,
        // which nobody filled, stay NULL.
        CompanyData c = company();
        c.fantasia = QString();
        c.bairro = QStringLiteral("");
        c.cep = QString();
        editor.fill(c, "11222333000181");
        QVERIFY(editor.store(s.dialogs));
        QCOMPARE(s.row("1 = 1", "FANTASIA, BAIRRO, CEP, IE, FRANQUIA, IBGE"),
                 (QVariantList{QString(""), QString(""), QString(""), QVariant(), QVariant(),
                               QVariant()}));
        QCOMPARE(s.seeder
                     ->scalar("select count(*) from filial where FANTASIA = '' and BAIRRO = '' "
                              "and CEP = '' and IE is null")
                     .toInt(),
                 1);
    }

    void editingTheCurrentRowChangesOnlyWhatWasTyped() {
        Store s;
        s.seedBranch();
        BranchEditor editor(s.database.handle());
        editor.open();
        QCOMPARE(editor.text("RAZAO_SOCIAL"), QStringLiteral("Mercado Boa Vista"));
        QCOMPARE(editor.state(), BranchEditor::State::Browse);
        editor.setText("FRANQUIA", "FRQ02");
        editor.setText("IE", ""); // an emptied field stores NULL
        QVERIFY(editor.store(s.dialogs));
        QVERIFY(s.dialogs.asked.empty());
        QCOMPARE(s.row("ID = 7", "FRANQUIA, IE, RAZAO_SOCIAL, ENVIA, RECEBE"),
                 (QVariantList{"FRQ02", QVariant(), "Mercado Boa Vista", 1, 1}));
    }

    void aSecondBranchIsStoredOnlyAfterYes() {
        Store s;
        s.seedBranch();
        BranchEditor editor(s.database.handle());
        editor.open();
        QVERIFY(editor.append(s.dialogs));
        editor.fill(company(), "10000017000100");

        s.dialogs.answerNext(UserDialogs::Answer::No);
        QVERIFY(!editor.store(s.dialogs));
        QCOMPARE(s.count(), 1);
        QCOMPARE(editor.state(), BranchEditor::State::Insert); // still pending
        QCOMPARE(s.dialogs.asked.size(), std::size_t(1));
        const auto& q = s.dialogs.asked.front();
        QCOMPARE(q.caption, QStringLiteral("Atenção"));
        QCOMPARE(q.defaultAnswer, UserDialogs::Answer::No);
        QVERIFY2(q.text.contains("2 filiais") &&
                     q.text.contains("ID 7 - Mercado Boa Vista, CNPJ 11222333000181"),
                 qPrintable(q.text));

        s.dialogs.answerNext(UserDialogs::Answer::Yes);
        QVERIFY(editor.store(s.dialogs));
        QCOMPARE(s.count(), 2);
        // The agent's Branch record is still the branch the question named.
        BranchRecord branch;
        branch.refresh(s.database.handle());
        QCOMPARE(branch.id(), 7);

        // With two rows even an edit asks; editing the named branch names it
        // with the new text.
        BranchEditor again(s.database.handle());
        again.open();
        again.setText("RAZAO_SOCIAL", "Boa Vista Matriz");
        s.dialogs.answerNext(UserDialogs::Answer::Yes);
        QVERIFY(again.store(s.dialogs));
        QVERIFY(s.dialogs.asked.back().text.contains("ID 7 - Boa Vista Matriz"));
        QCOMPARE(s.row("ID = 7", "RAZAO_SOCIAL"), QVariantList{"Boa Vista Matriz"});
        QVERIFY(s.dialogs.scriptUsedUp());
    }

    void refusedStoresLeaveTheRowPending() {
        Store s;
        BranchEditor editor(s.database.handle());
        editor.open();
        QVERIFY_THROWS_EXCEPTION(BranchEditError, editor.store(s.dialogs)); // nothing pending

        QVERIFY(editor.append(s.dialogs));
        editor.fill(company(), "11222333000181");
        editor.setText("UF", "SPX"); // longer than the column
        QVERIFY_THROWS_EXCEPTION(DbError, editor.store(s.dialogs));
        QCOMPARE(editor.state(), BranchEditor::State::Insert);
        QCOMPARE(editor.text("RAZAO_SOCIAL"), QStringLiteral("MERCADO CENTRAL LTDA"));
        QCOMPARE(s.count(), 0);
        editor.setText("UF", "SP");
        QVERIFY(editor.store(s.dialogs));
        QCOMPARE(s.row("1 = 1", "UF, RAZAO_SOCIAL"), (QVariantList{"SP", "MERCADO CENTRAL LTDA"}));
    }

    void aChangeMadeElsewhereIsNotOverwritten() {
        Store s;
        s.seedBranch();
        BranchEditor editor(s.database.handle());
        editor.open();
        s.seeder->exec("update filial set FRANQUIA = 'FRQ77' where ID = 7");
        editor.setText("FRANQUIA", "FRQ02");
        QVERIFY_THROWS_EXCEPTION(BranchEditError, editor.store(s.dialogs));
        QCOMPARE(s.row("ID = 7", "FRANQUIA"), QVariantList{"FRQ77"});
        // A column nobody else touched is stored as usual.
        BranchEditor fresh(s.database.handle());
        fresh.open();
        fresh.setText("IE", "456");
        QVERIFY(fresh.store(s.dialogs));
        QCOMPARE(s.row("ID = 7", "IE, FRANQUIA"), (QVariantList{"456", "FRQ77"}));
    }

    // Another attachment (the POS, the engine's branch stamp) holding the
    // branch row: storing a change gives up within the lock time-out with a
    // message saying nothing was stored, the row as it was and the change
    // still pending; once the row is free the same store goes through.
    void aHeldBranchRowFailsTheStoreWithinSeconds() {
        Store s;
        s.seedBranch();
        BranchEditor editor(s.database.handle());
        editor.open();
        editor.setText("RAZAO_SOCIAL", "Boa Vista Matriz");
        std::optional<HeldRow> held(std::in_place, s.dbPath,
                                    QStringLiteral("update filial set ENVIA = 0 where ID = 7"));

        QElapsedTimer took;
        took.start();
        QString message;
        try {
            editor.store(s.dialogs);
            QFAIL("a held row was stored");
        } catch (const DbError& e) {
            message = QString::fromUtf8(e.what());
        }
        // It waited for the other attachment a while, but no longer than the
        // lock time-out (counted by the server in whole seconds).
        QVERIFY2(took.elapsed() >= 1500 && took.elapsed() < 6000,
                 qPrintable(QString::number(took.elapsed())));
        QVERIFY2(
            message.startsWith(QStringLiteral("A filial não foi gravada, nada foi alterado: ")),
            qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("update conflicts with concurrent update")),
                 qPrintable(message));
        QCOMPARE(editor.state(), BranchEditor::State::Edit);
        QVERIFY(editor.isModified());
        QCOMPARE(editor.text("RAZAO_SOCIAL"), QStringLiteral("Boa Vista Matriz"));
        QCOMPARE(s.row("ID = 7", "RAZAO_SOCIAL"), QVariantList{"Mercado Boa Vista"});

        held.reset(); // the other attachment rolls back and lets the row go
        QVERIFY(editor.store(s.dialogs));
        QCOMPARE(s.row("ID = 7", "RAZAO_SOCIAL"), QVariantList{"Boa Vista Matriz"});
        QCOMPARE(editor.state(), BranchEditor::State::Browse);
    }

    void appendSettlesThePendingRow() {
        Store s;
        BranchEditor editor(s.database.handle());
        editor.open();
        // An untouched new row is dropped...
        QVERIFY(editor.append(s.dialogs));
        QVERIFY(editor.append(s.dialogs));
        QCOMPARE(s.count(), 0);
        // ...a filled one is stored before the next starts.
        editor.setText("RAZAO_SOCIAL", "Primeira");
        QVERIFY(editor.append(s.dialogs));
        QCOMPARE(s.count(), 1);
        editor.setText("RAZAO_SOCIAL", "Segunda");
        s.dialogs.answerNext(UserDialogs::Answer::No); // storing it would make two branches
        QVERIFY(!editor.append(s.dialogs));
        QCOMPARE(editor.text("RAZAO_SOCIAL"), QStringLiteral("Segunda"));
        QCOMPARE(s.count(), 1);
        editor.cancel();
        QCOMPARE(editor.text("RAZAO_SOCIAL"), QStringLiteral("Primeira"));
        QCOMPARE(editor.state(), BranchEditor::State::Browse);
    }

    void typingIntoAnEmptyTableStartsARow() {
        Store s;
        BranchEditor editor(s.database.handle());
        editor.open();
        editor.setText("FRANQUIA", "FRQ05");
        QCOMPARE(editor.state(), BranchEditor::State::Insert);
        QVERIFY(editor.store(s.dialogs));
        QCOMPARE(s.row("1 = 1", "FRANQUIA"), QVariantList{"FRQ05"});
    }
};

QTEST_GUILESS_MAIN(BranchEditorTest)
#include "branch_editor_test.moc"
