// The supervisor check over a real connection: only operators marked "S",
// whatever their active state, any number of matches, the text compared as
// typed, NULL never matched, a database error raised, never a refusal.
#include "agent/supervisor_permission.h"
#include "db/db_error.h"
#include "support/scripted_permission.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include <QtTest>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

void seedOperators(SqlSeeder& db) {
    db.execAll({
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (1, 'ANA', '1111', 'N', 1)",
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (2, 'BETO', '2222', 'S', "
        "0)",
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (3, 'CID', '3333', 'S', 1)",
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (4, 'DUDA', '3333', 'S', "
        "1)",
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (5, 'EVA', NULL, 'S', 1)",
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (6, 'FABI', 'Ação#9', "
        "'S', 1)",
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (7, 'GIL', '', 's', 1)",
    });
}

} // namespace

class SupervisorPermissionTest : public QObject {
    Q_OBJECT
  private slots:
    void lookup_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("emptyPasswordSupervisor");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("operator who is no supervisor") << "1111" << false << false;
        QTest::newRow("nobody's password") << "9999" << false << false;
        QTest::newRow("inactive supervisor") << "2222" << false << true;
        QTest::newRow("two supervisors, one password") << "3333" << false << true;
        QTest::newRow("accents and symbols as typed") << "Ação#9" << false << true;
        QTest::newRow("another case") << "aÇÃO#9" << false << false;
        QTest::newRow("leading blank kept") << " 3333" << false << false;
        // NULL never matches, and a lower-case "s" is not the supervisor mark.
        QTest::newRow("empty entry, no supervisor with an empty password") << "" << false << false;
        QTest::newRow("empty entry, a supervisor with an empty password") << "" << true << true;
        QTest::newRow("quote in the entry") << "x' or '1'='1" << false << false;
    }
    void lookup() {
        QFETCH(QString, typed);
        QFETCH(bool, emptyPasswordSupervisor);
        QFETCH(bool, accepted);
        TestContext tc;
        seedOperators(tc.seeder());
        if (emptyPasswordSupervisor)
            tc.seeder().exec("insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (8, "
                             "'HUGO', '', 'S', 1)");
        QCOMPARE(supervisorPasswordMatches(tc.ctx.station.database.handle(), typed), accepted);
    }

    // The database's own errors come through as errors, for the dialog to
    // show while it stays open: a missing table, and a text longer than the
    // column, which the database refuses to compare with a stored password.
    void databaseErrorIsRaised() {
        TestContext tc;
        seedOperators(tc.seeder());
        QVERIFY_THROWS_EXCEPTION(DbError, supervisorPasswordMatches(
                                              tc.ctx.station.database.handle(), QString(201, '3')));
        tc.seeder().exec("drop table operador");
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 supervisorPasswordMatches(tc.ctx.station.database.handle(), "1"));
    }

    // A refusal followed by the right password approves; the close box does
    // not. The command goes on with the answer: at once when it comes at
    // once, later (Outcome::Asked meanwhile) when it comes later.
    void requestProtocol() {
        TestContext tc;
        seedOperators(tc.seeder());
        ScriptedPermission permission(tc.dialogs, tc.ctx.station);
        auto outcomeOf = [](bool granted) { return granted ? Outcome::Done : Outcome::Refused; };

        tc.dialogs.typeNext("1111");
        tc.dialogs.cancelNext();
        QCOMPARE(askThen(permission, outcomeOf), Outcome::Refused);

        tc.dialogs.typeNext("3334");
        tc.dialogs.typeNext("3333");
        QCOMPARE(askThen(permission, outcomeOf), Outcome::Done);
        QCOMPARE(permission.notFound, 2);
        for (const auto& asked : tc.dialogs.asked) {
            QCOMPARE(asked.caption, QStringLiteral("Permissão de Acesso"));
            QCOMPARE(asked.mask, QChar('#'));
        }

        struct Later : SupervisorPermission {
            Answer kept;
            void request(Answer answer) override { kept = std::move(answer); }
        } later;
        std::optional<bool> answered;
        QCOMPARE(askThen(later,
                         [&](bool granted) {
                             answered = granted;
                             return Outcome::Done;
                         }),
                 Outcome::Asked);
        QVERIFY(!answered);
        later.kept(true);
        QCOMPARE(answered, std::optional<bool>(true));
    }
};

QTEST_GUILESS_MAIN(SupervisorPermissionTest)
#include "supervisor_permission_test.moc"
