// The countdown's texts and the timers' enabling rules, headless.
#include "ports/progress_board.h"
#include "station/run_guard.h"
#include "station/scheduler.h"
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace tarnvik;

// Most tests call countDown() by hand, one call per tick, and so need no waiting. Only the test of
// repeated enabling lets the event loop run the real timer.
class SchedulerTest : public QObject {
    Q_OBJECT
  private slots:
    void createdWithUploadOnCountdownOff() {
        ProgressBoard board;
        Scheduler s(board);
        QVERIFY(s.uploadTimerEnabled());
        QVERIFY(!s.countdownTimerEnabled());
        QCOMPARE(s.uploadTimer().interval(), 1000);
        QCOMPARE(s.countdownTimer().interval(), 1000);
        QCOMPARE(board.countdown(), QStringLiteral("00:00:00"));
    }

    void armPauseAndResumeKeepTotalTime() {
        ProgressBoard board;
        Scheduler s(board);
        s.setCountdownArmed(true);
        QCOMPARE(s.totalTime(), 179);
        QCOMPARE(board.countdown(), QStringLiteral("179 Segundos..."));
        QVERIFY(s.countdownTimerEnabled());

        // countDown() returns true only when the cycle ends; these two calls go from 179 to 178
        // and 177.
        QVERIFY(!s.countDown());
        QVERIFY(!s.countDown());
        QCOMPARE(board.countdown(), QStringLiteral("177 Segundos..."));

        s.setCountdownArmed(false);
        QCOMPARE(board.countdown(), QStringLiteral("Pause"));
        QVERIFY(!s.countdownTimerEnabled());
        QCOMPARE(s.totalTime(), 177); // a pause keeps the count

        // The end of an upload pass re-enables the countdown: it goes on from 177.
        s.enableCountdownTimer();
        // Enabling the timer does not reset the total to 179 as arming did, so this tick gives
        // 176.
        QVERIFY(!s.countDown());
        QCOMPARE(board.countdown(), QStringLiteral("176 Segundos..."));
    }

    void countdownReachesTheCycleEndAtZero() {
        ProgressBoard board;
        Scheduler s(board);
        s.setCountdownArmed(true);
        int ticks = 0;
        while (!s.countDown())
            ++ticks;
        // The call that returns true is not counted in the loop: 178 counted ticks and the last
        // one make 179.
        QCOMPARE(ticks + 1, 179);
        QCOMPARE(board.countdown(), QStringLiteral("0 Segundos..."));
    }

    void enablingAnEnabledTimerDoesNotDelayItsTick() {
        ProgressBoard board;
        Scheduler s(board);
        QSignalSpy ticks(&s, &Scheduler::uploadTick);
        QElapsedTimer clock;
        clock.start();
        // Re-enable it again and again for 700 ms: a restart would push the
        // first tick past 1.7 s.
        while (clock.elapsed() < 700) {
            s.enableUploadTimer();
            // qWait runs the event loop, so the timer can advance between the calls.
            QTest::qWait(50);
        }
        QVERIFY(ticks.wait(1500));
        // An undisturbed tick comes at about 1000 ms. A restarted one, at about 1700 ms, would
        // still fall within the wait above, so this limit is what tells them apart.
        QVERIFY2(clock.elapsed() < 1500, "the upload timer was restarted by enabling it");
    }

    void enablingADisabledTimerStartsAFreshInterval() {
        ProgressBoard board;
        Scheduler s(board);
        s.disableUploadTimer();
        QVERIFY(!s.uploadTimerEnabled());
        s.enableUploadTimer();
        QVERIFY(s.uploadTimerEnabled());
        // Read just after enabling, a fresh 1000 ms interval has nearly all its time left; 100 ms
        // is the slack.
        QVERIFY(s.uploadTimer().remainingTime() > 900);
    }

    void runGuardRefusesASecondRunUntilTheFirstEnds() {
        RunFlag flag;
        {
            RunGuard outer(flag);
            QVERIFY(outer.acquired());
            QVERIFY(flag.busy());
            // Must be announced before the nested guard is built, as its constructor logs the
            // message. Qt Test fails the test if the message never comes.
            QTest::ignoreMessage(QtCriticalMsg, "ASSERTION FAILED: a run started while one "
                                                "was already running; refused");
            RunGuard nested(flag);
            QVERIFY(!nested.acquired());
            QVERIFY(flag.busy()); // the nested guard's end does not free the outer run
        }
        QVERIFY(!flag.busy());
        RunGuard again(flag);
        QVERIFY(again.acquired());
    }
};

QTEST_GUILESS_MAIN(SchedulerTest)
#include "scheduler_test.moc"
