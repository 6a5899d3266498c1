// SIGTERM while a console statement waits on a database link that hangs: the
// real console form with the real boxes, offscreen, in a child process of
// this test (the end is a real process's end). The process must be gone
// within 5 s, free the lock, and no box may hold it meanwhile: the console
// closes without asking and the job is abandoned when it does not stop.
#include "app/persistent_log.h"
#include "app/process_end.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "db/database.h"
#include "gui/message_boxes.h"
#include "gui/tarnvik_application.h"
#include "gui/window_entry.h"
#include "maintenance/gui/console_form.h"
#include "ports/progress_board.h"
#include "station/scheduler.h"
#include "support/forced_end_check.h"
#include "support/frozen_link.h"
#include "support/test_database.h"
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// argv: --child LOG_DIR LOCK_DIR SERVER PATH. Opens the console on the
// relay's attachment, says "shown"; on a line on stdin (the link frozen by
// then) runs a statement, which goes to a job of its own, and says "running".
int runChild(int argc, char** argv) {
    blockTerminationSignals();
    TarnvikApplication app(argc, argv);
    onTerminationSignals(&app, &closeWindowsAndQuit);
    PersistentLog log(QString::fromLocal8Bit(argv[2]));
    SingleInstanceGuard guard(QString::fromLocal8Bit(argv[3]));
    if (guard.IsAnotherInstanceRunning())
        return 1;
    const ProcessEndScope forcedEnd(&log);
    const AttachmentParameters where{QString::fromLocal8Bit(argv[4]),
                                     QString::fromLocal8Bit(argv[5]), serverPassword()};
    ProgressBoard board;
    Scheduler scheduler(board);
    MessageBoxes dialogs;
    ExportRequest request;
    {
        TFScripts form({where, scheduler, dialogs, request});
        form.show();
        say("shown");
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &form, [&] {
            input.setEnabled(false);
            form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))
                ->setPlainText(QStringLiteral("update filial set FRANQUIA = 'KOVRA'"));
            form.btnExecuteClick();
            say(form.console().busy() ? "running" : "not running");
        });
        app.exec();
        armQuitDeadline();
    } // the console goes here, as with the main window, and leaves its job
    maintenance::awaitJobThreadsOrEndProcess();
    log.note(QStringLiteral("Tarnvik encerrado"));
    return 0;
}

} // namespace

class ConsoleSigtermTest : public QObject {
    Q_OBJECT
  private slots:
    void sigtermDuringAHangingStatement() {
        QTemporaryDir dir;
        const QString path = createServerDatabase(dir.path());
        FrozenLink link;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", dir.filePath("log"), dir.path(), link.server(), path});
        QVERIFY(child.waitForStarted());
        const auto nextLine = [&child] {
            QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running,
                                     30000);
        };
        nextLine();
        QCOMPARE(child.readLine(), QByteArray("shown\n"));
        link.freeze();
        child.write("go\n");
        nextLine();
        QCOMPARE(child.readLine(), QByteArray("running\n"));
        QTest::qWait(1000); // the job's attachment now waits on the link

        QElapsedTimer t;
        t.start();
        ::kill(pid_t(child.processId()), SIGTERM);
        // Ended by the job's own bound once the console closed, not by the
        // last-resort deadline while a box ("Aguarde o término da operação…")
        // held the window's thread.
        const QString fault =
            forcedEndFault(child, t, dir.path(), dir.filePath("log/tarnvik.log"),
                           QStringLiteral("A operação do console não terminou a tempo"));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

int main(int argc, char** argv) {
    if (argc == 6 && !std::strcmp(argv[1], "--child"))
        return runChild(argc, argv);
    TarnvikApplication app(argc, argv);
    ConsoleSigtermTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "console_sigterm_test.moc"
