#include "station/scheduler.h"
#include "ports/progress_board.h"

namespace tarnvik {

namespace {

// TARNVIK_COUNTDOWN_TICKS shortens the cycle for the package test, which
// must see a receive run without waiting three minutes (as TARNVIK_LOCK_DIR
// moves the lock for tests). A store never sets it.
int countdownTicks() {
    static const int ticks = [] {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue("TARNVIK_COUNTDOWN_TICKS", &ok);
        return ok && n > 0 ? n : Scheduler::kCountdownTicks;
    }();
    return ticks;
}

} // namespace

Scheduler::Scheduler(ProgressBoard& board, QObject* parent) : QObject(parent), m_board(board) {
    TM_SincronizaEnvia.setObjectName(QStringLiteral("TM_SincronizaEnvia"));
    TM_ContagemRegressiva.setObjectName(QStringLiteral("TM_ContagemRegressiva"));
    for (QTimer* t : {&TM_SincronizaEnvia, &TM_ContagemRegressiva}) {
        t->setInterval(kIntervalMs);
        // A coarse timer is what the countdown means: ticks, not exact seconds.
        t->setTimerType(Qt::CoarseTimer);
    }
    connect(&TM_SincronizaEnvia, &QTimer::timeout, this, &Scheduler::uploadTick);
    connect(&TM_ContagemRegressiva, &QTimer::timeout, this, &Scheduler::countdownTick);
    // The upload timer runs from the moment the window exists; the countdown
    // waits until the start steps arm it.
    TM_SincronizaEnvia.start();
}

void Scheduler::stopUploads() {
    disableUploadTimer();
    setCountdownArmed(false);
}

void Scheduler::startUploads() {
    enableUploadTimer();
    setCountdownArmed(true);
}

QString Scheduler::countdownText(int ticks) {
    return QString::number(ticks) + QStringLiteral(" Segundos...");
}

void Scheduler::setCountdownArmed(bool armed) {
    if (armed) {
        m_totalTime = countdownTicks();
        m_board.setCountdown(countdownText(m_totalTime));
        enableCountdownTimer();
    } else {
        disableCountdownTimer();
        m_board.setCountdown(QStringLiteral("Pause"));
    }
}

// QTimer::start() restarts a running timer; the guards keep an enabled
// timer's next tick where it was.
void Scheduler::enableUploadTimer() {
    if (!TM_SincronizaEnvia.isActive())
        TM_SincronizaEnvia.start();
}

void Scheduler::disableUploadTimer() {
    TM_SincronizaEnvia.stop();
}

void Scheduler::enableCountdownTimer() {
    if (!TM_ContagemRegressiva.isActive())
        TM_ContagemRegressiva.start();
}

void Scheduler::disableCountdownTimer() {
    TM_ContagemRegressiva.stop();
}

bool Scheduler::countDown() {
    --m_totalTime;
    m_board.setCountdown(countdownText(m_totalTime));
    return m_totalTime <= 0;
}

} // namespace tarnvik
