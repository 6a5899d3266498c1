// TF_Permissao driven offscreen as a supervisor would: the '#' entry, Enter
// with or without Shift, the red line on a miss, the close box, a database
// error shown while the dialog stays open, a fresh dialog per request, and a
// check whose server PC hangs.
#include "gui/masked_line_edit.h"
#include "gui/permission_dialog.h"
#include "maintenance/background_job.h"
#include "support/frozen_link.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <optional>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

struct Open {
    Open() {
        tc.seeder().execAll({
            "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (3, 'FERNANDA', "
            "'4321', 'S', 1)",
            "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (4, 'ANA', '1111', "
            "'N', 1)",
        });
        dialog.show();
    }
    MaskedLineEdit* entry() { return dialog.findChild<MaskedLineEdit*>("Edit1"); }
    QLabel* notFound() { return dialog.findChild<QLabel*>("Label2"); }
    void type(const QString& text, Qt::KeyboardModifiers enterModifiers = Qt::NoModifier) {
        entry()->clear();
        QTest::keyClicks(entry(), text);
        QTest::keyClick(entry(), Qt::Key_Return, enterModifiers);
        // The check is answered away from the window's thread.
        QTRY_VERIFY(!dialog.checking());
    }

    TestContext tc;
    TF_Permissao dialog{TF_Permissao::checkAt(tc.ctx.station.database.parameters())};
};

} // namespace

class PermissionDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void layout() {
        Open o;
        QCOMPARE(o.dialog.windowTitle(), QStringLiteral("Permissão de Acesso"));
        QCOMPARE(o.dialog.size(), QSize(505, 231));
        const Qt::WindowFlags flags = o.dialog.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        auto* title = o.dialog.findChild<QLabel*>("Label1");
        QCOMPARE(title->text(), QStringLiteral("Permissão Supervisor"));
        QCOMPARE(title->font().pixelSize(), 29);
        QVERIFY(title->font().bold());
        QCOMPARE(o.notFound()->text(), QStringLiteral("Supervisor não Localizado!!"));
        QCOMPARE(o.notFound()->font().pixelSize(), 29);
        QVERIFY(o.notFound()->isHidden());
        QCOMPARE(o.entry()->font().pixelSize(), 21);
        QCOMPARE(o.entry()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        QCOMPARE(o.dialog.focusWidget(), o.entry());
        QVERIFY(o.dialog.findChild<QWidget*>("Image1"));
        QTest::keyClicks(o.entry(), "4x2!");
        QCOMPARE(o.entry()->shownText(), QStringLiteral("####"));
    }

    // A miss shows the red line and keeps the dialog open with the text; the
    // corrected password with Shift+Enter approves and closes.
    void missThenCorrected() {
        Open o;
        o.type("1111"); // an operator who is no supervisor
        QVERIFY(o.notFound()->isVisible());
        QVERIFY(o.dialog.isVisible());
        QCOMPARE(o.entry()->plainText(), QStringLiteral("1111"));
        QVERIFY(!o.dialog.granted());
        o.type("4321", Qt::ShiftModifier);
        QVERIFY(o.dialog.granted());
        QVERIFY(!o.dialog.isVisible());
        QCOMPARE(o.dialog.result(), int(QDialog::Accepted));
        QVERIFY(o.tc.dialogs.shown.empty());
    }

    void closeBoxLeavesFalse() {
        Open o;
        o.type("4320");
        QVERIFY(o.notFound()->isVisible());
        o.dialog.close();
        QVERIFY(!o.dialog.granted());
        QVERIFY(!o.dialog.isVisible());
    }

    // Other keys only type; only Enter checks.
    void onlyEnterChecks() {
        Open o;
        QTest::keyClicks(o.entry(), "4321");
        QTest::keyClick(o.entry(), Qt::Key_Tab);
        QTest::keyClick(o.entry(), Qt::Key_Space);
        QVERIFY(o.dialog.isVisible());
        QVERIFY(!o.dialog.granted());
        QTest::keyClick(o.entry(), Qt::Key_Backspace);
        QTest::keyClick(o.entry(), Qt::Key_Enter); // the keypad's Enter
        QTRY_VERIFY(o.dialog.granted());
    }

    // A database error is said in the dialog itself, never in a box over
    // it; the dialog stays open, grants nothing, and Escape closes it.
    void databaseErrorShown() {
        Open o;
        o.tc.seeder().exec("drop table operador");
        o.type("4321");
        QVERIFY(o.tc.dialogs.shown.empty());
        QVERIFY2(o.dialog.failureShown().startsWith("Erro no banco de dados: "),
                 qPrintable(o.dialog.failureShown()));
        QVERIFY(o.dialog.findChild<QLabel*>("lblErroBanco")->isVisible());
        QVERIFY(o.dialog.isVisible());
        QVERIFY(!o.dialog.granted());
        QVERIFY(!o.entry()->isReadOnly());
        QTest::keyClick(o.entry(), Qt::Key_Escape);
        QVERIFY(!o.dialog.isVisible());
        QVERIFY(!o.dialog.granted());
    }

    // A check whose database does not answer, frozen before the check or at
    // the driver's attach that follows the connect check: each of its steps
    // is on the clock it was given (what the window and the metrics show),
    // and at the limit (shortened here) the dialog gives the entry back and
    // says so in itself, no box over it; the check left behind ends by
    // itself once the link is gone.
    void aCheckTheDatabaseDoesNotAnswerIsShownAndGivenUp_data() {
        QTest::addColumn<int>("freezeAtConnection");
        QTest::newRow("frozen before the check") << 0;
        QTest::newRow("frozen at the driver's attach") << 2;
    }
    void aCheckTheDatabaseDoesNotAnswerIsShownAndGivenUp() {
        QFETCH(int, freezeAtConnection);
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        std::optional<FrozenLink> link;
        link.emplace();
        auto watch = std::make_shared<LinkWatch>();
        const AttachmentParameters where{link->server(), path, serverPassword()};
        auto dialog =
            std::make_unique<TF_Permissao>(TF_Permissao::checkAt(where, watch), nullptr, 4000);
        dialog->show();
        auto* entry = dialog->findChild<MaskedLineEdit*>("Edit1");
        if (freezeAtConnection == 0)
            link->freeze();
        QTimer freezer;
        freezer.setInterval(1);
        connect(&freezer, &QTimer::timeout, [&] {
            if (link->accepted() >= freezeAtConnection)
                link->freeze();
        });
        freezer.start();
        QTest::keyClicks(entry, "4321");
        QTest::keyClick(entry, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(watch->waitingMs() >= 2000, 5000);
        QVERIFY(dialog->checking());
        QVERIFY(dialog->failureShown().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(!dialog->checking(), 5000);
        QCOMPARE(dialog->failureShown(),
                 QStringLiteral("O banco de dados não respondeu em 4 s: tente de novo"));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->granted());
        QVERIFY(!entry->isReadOnly());
        QVERIFY(dialog->findChild<QLabel*>("lblAguarde")->isHidden());
        QTest::keyClick(entry, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        dialog.reset();

        freezer.stop();
        link.reset();
        QTRY_COMPARE_WITH_TIMEOUT(maintenance::jobThreadsRunning(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(watch->waitingMs(), qint64(0), 5000);
    }

    // Each request shows a fresh modal dialog: empty entry, no red line.
    void eachRequestAFreshDialog() {
        TestContext tc;
        tc.seeder().exec("insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (3, "
                         "'FERNANDA', '4321', 'S', 1)");
        // The dialog checks on a connection of its own to the same database.
        ModalSupervisorPermission permission([&] { return tc.ctx.station.database.parameters(); },
                                             {}, tc.dialogs, nullptr);
        QStringList seen;
        auto answer = [&](const QString& typed, bool close) {
            QTimer::singleShot(0, [&, typed, close] {
                auto* d = qobject_cast<TF_Permissao*>(QApplication::activeModalWidget());
                QVERIFY(d);
                auto* entry = d->findChild<MaskedLineEdit*>("Edit1");
                seen << entry->plainText()
                     << (d->findChild<QLabel*>("Label2")->isHidden() ? "hidden" : "shown");
                QTest::keyClicks(entry, typed);
                QTest::keyClick(entry, Qt::Key_Return);
                if (close)
                    d->close();
            });
        };
        std::optional<bool> granted;
        answer("0000", true);
        permission.request([&](bool g) { granted = g; });
        QCOMPARE(granted, std::optional<bool>(false));
        answer("4321", false);
        permission.request([&](bool g) { granted = g; });
        QCOMPARE(granted, std::optional<bool>(true));
        QCOMPARE(seen, (QStringList{"", "hidden", "", "hidden"}));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The server PC hangs while the supervisor's password is checked: the
    // window goes on answering, says it waits, takes no second Enter, and
    // its close box closes the dialog at once; the check left behind ends
    // by itself once the link is gone.
    void checkOnAHungLinkLeavesTheWindowFree() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        std::optional<FrozenLink> link;
        link.emplace();
        const AttachmentParameters where{link->server(), path, serverPassword()};
        auto checks = std::make_shared<std::atomic_int>(0);
        const TF_Permissao::PasswordCheck counted =
            [checks, check = TF_Permissao::checkAt(where)](const QString& typed) {
                ++*checks;
                return check(typed);
            };
        auto dialog = std::make_unique<TF_Permissao>(counted);
        dialog->show();
        auto* entry = dialog->findChild<MaskedLineEdit*>("Edit1");
        auto* waiting = dialog->findChild<QLabel*>("lblAguarde");
        QVERIFY(waiting->isHidden());

        link->freeze();
        QElapsedTimer gapClock;
        gapClock.start();
        qint64 last = 0, longest = 0;
        QTimer ticks;
        ticks.setInterval(10);
        connect(&ticks, &QTimer::timeout, [&] {
            longest = qMax(longest, gapClock.elapsed() - last);
            last = gapClock.elapsed();
        });
        ticks.start();
        QTest::keyClicks(entry, "4321");
        QTest::keyClick(entry, Qt::Key_Return);
        QVERIFY(dialog->checking());
        QVERIFY(waiting->isVisible());
        QTest::qWait(1500); // the check waits on the frozen link
        QTest::keyClick(entry, Qt::Key_Return);
        QTest::qWait(200);
        QVERIFY(dialog->checking());
        QCOMPARE(checks->load(), 1); // the second Enter was not taken
        QVERIFY2(longest < 200, qPrintable(QString::number(longest)));

        QElapsedTimer closing;
        closing.start();
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->granted());
        dialog.reset(); // the check is not waited for
        QVERIFY2(closing.elapsed() < 500, qPrintable(QString::number(closing.elapsed())));

        // The check left behind ends once its link is gone, touching nothing.
        link.reset();
        QTRY_COMPARE_WITH_TIMEOUT(maintenance::jobThreadsRunning(), 0, 30000);
    }
};

QTEST_MAIN(PermissionDialogTest)
#include "permission_dialog_test.moc"
