#pragma once
// The two 1000 ms timers that drive all automatic work, and the countdown.
// TM_SincronizaEnvia ticks the upload pass; TM_ContagemRegressiva counts
// totalTime down to the cycle end. Both tick through the event loop, so a
// tick that falls due while the thread is busy is not queued: the countdown
// counts ticks, not wall-clock seconds.
#include "ports/upload_switch.h"
#include <QObject>
#include <QTimer>

namespace tarnvik {

class ProgressBoard;

class Scheduler : public QObject, public UploadSwitch {
    Q_OBJECT
  public:
    static constexpr int kIntervalMs = 1000;
    static constexpr int kCountdownTicks = 179;

    explicit Scheduler(ProgressBoard& board, QObject* parent = nullptr);

    // true: arm (totalTime = 179, label "179 Segundos...", countdown timer on);
    // false: pause (countdown timer off, label "Pause", totalTime kept).
    void setCountdownArmed(bool armed);

    // Enabling an enabled timer changes nothing (its interval is not restarted).
    void enableUploadTimer();
    void disableUploadTimer();
    void enableCountdownTimer();
    void disableCountdownTimer();
    bool uploadTimerEnabled() const { return TM_SincronizaEnvia.isActive(); }
    bool countdownTimerEnabled() const { return TM_ContagemRegressiva.isActive(); }

    // One countdown step: totalTime - 1 and its label. True at the cycle end
    // (totalTime reached 0 or less).
    bool countDown();

    // Upload timer off and countdown paused; upload timer on and countdown armed.
    void stopUploads() override;
    void startUploads() override;
    int totalTime() const { return m_totalTime; }
    void setTotalTime(int t) { m_totalTime = t; } // tests and the cycle end

    QTimer& uploadTimer() { return TM_SincronizaEnvia; }
    QTimer& countdownTimer() { return TM_ContagemRegressiva; }

    static QString countdownText(int ticks); // "179 Segundos..."

  signals:
    void uploadTick();    // TM_SincronizaEnviaTimer
    void countdownTick(); // TM_ContagemRegressivaTimer

  private:
    ProgressBoard& m_board;
    QTimer TM_SincronizaEnvia;
    QTimer TM_ContagemRegressiva;
    int m_totalTime = 0;
};

} // namespace tarnvik
