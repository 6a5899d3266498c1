// The real dialogs behind the seam, driven offscreen: the default answer of a
// question is what Enter gives, Escape is No, and a password prompt returns
// what was typed while showing only the mask.
#include "gui/masked_line_edit.h"
#include "gui/message_boxes.h"
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace tarnvik;

namespace {

// Runs `act` on the modal dialog once it is up.
void whenModal(std::function<void(QWidget*)> act) {
    // Has to be called before the dialog is opened, because opening it blocks the caller. The
    // timer then fires inside the dialog's own event loop. It lives on the heap since it outlasts
    // this function, and it deletes itself after the one time it acts.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before act runs, as act may process events and would otherwise be entered
            // again.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

} // namespace

// Each test arms whenModal() first, then makes the blocking call on MessageBoxes, and checks the
// returned answer once the dialog has gone.
class MessageBoxesTest : public QObject {
    Q_OBJECT
  private slots:
    void enterGivesTheDefaultAnswer_data() {
        QTest::addColumn<bool>("defaultYes");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("expectYes");
        // Return follows the default in either direction. Escape is tried with Yes as the default,
        // since with No both keys would give the same answer and prove nothing.
        QTest::newRow("default No, Enter") << false << int(Qt::Key_Return) << false;
        QTest::newRow("default Yes, Enter") << true << int(Qt::Key_Return) << true;
        QTest::newRow("default Yes, Escape") << true << int(Qt::Key_Escape) << false;
    }
    void enterGivesTheDefaultAnswer() {
        QFETCH(bool, defaultYes);
        QFETCH(int, key);
        QFETCH(bool, expectYes);
        MessageBoxes dialogs;
        QString seenText;
        whenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            // Copied while the box is open, because it is compared only after the call has
            // returned.
            seenText = box->text();
            QTest::keyClick(box, Qt::Key(key));
        });
        const auto answer =
            dialogs.question(QStringLiteral("Atenção"), QStringLiteral("Apagar?"),
                             defaultYes ? UserDialogs::Answer::Yes : UserDialogs::Answer::No);
        QCOMPARE(seenText, QStringLiteral("Apagar?"));
        QCOMPARE(answer == UserDialogs::Answer::Yes, expectYes);
    }

    // Each prompt shows its own mask, not the one the entry started with.
    void passwordShowsOnlyTheMask_data() {
        QTest::addColumn<QChar>("mask");
        QTest::newRow("administrator") << QChar('*');
        QTest::newRow("supervisor") << QChar('#');
    }
    void passwordShowsOnlyTheMask() {
        QFETCH(QChar, mask);
        MessageBoxes dialogs;
        QString shown;
        whenModal([&](QWidget* modal) {
            auto* entry = modal->findChild<MaskedLineEdit*>(QStringLiteral("passwordEntry"));
            QVERIFY(entry);
            QTest::keyClicks(entry, QStringLiteral("s3nha"));
            QCOMPARE(entry->echoMode(), QLineEdit::Password);
            // shownText() is read before Return closes the dialog. For the five characters of
            // "s3nha" it must be five masks, such as "#####", while the returned value is the
            // typed text.
            shown = entry->shownText();
            QTest::keyClick(entry, Qt::Key_Return);
        });
        const auto typed =
            dialogs.password(QStringLiteral("ACESSO"), QStringLiteral("SENHA:"), mask);
        QCOMPARE(shown, QString(5, mask));
        QVERIFY(typed.has_value());
        QCOMPARE(*typed, QStringLiteral("s3nha"));
    }

    void cancelledPasswordIsNothing() {
        MessageBoxes dialogs;
        // Rejecting is what Cancel does. The result is then an optional without a value, which
        // callers can tell from an empty password.
        whenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        QVERIFY(!dialogs.password(QStringLiteral("ACESSO"), QStringLiteral("SENHA:"), '#'));
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
