#pragma once
// What the main window shows about the work in progress: the Progress log,
// the status line, the error field, the progress strip, the countdown label,
// the network labels and the branch caption. Every step of the agent reports
// here; the window only mirrors it, so the logic runs and is tested headless.
//
// The engine reports here on its own thread; the window connects to the
// signals, which then reach it queued, in the order they were emitted.
#include "data/failure.h"
#include <QObject>
#include <QString>
#include <QStringList>

namespace tarnvik {

class ProgressBoard : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Progress log (memoReceber)
    void append(const QString& line);
    void clearLog();
    void replaceLog(const QString& singleLine);
    const QStringList& lines() const { return m_lines; }
    QString lastLine() const { return m_lines.isEmpty() ? QString() : m_lines.last(); }

    // A problem the technician must see but that comes back at every pass
    // (a file the store user may not write): logged and put in the error
    // field the first time only. True when it was shown now.
    bool noteOnce(const QString& key, const QString& text);

    // Status line (Label4); setStatus repaints at once.
    void setStatus(const QString& text);
    void setStatusRed(); // nothing turns it back
    QString status() const { return m_status; }
    bool statusRed() const { return m_statusRed; }

    // Error field (edtErro)
    void setError(const QString& text);
    QString error() const { return m_error; }

    // Countdown label (lblSincronizando_em)
    void setCountdown(const QString& text);
    QString countdown() const { return m_countdown; }

    // Network group: lblIP, lblTypeLan, lbl_internet
    void setNetwork(const QString& ip, const QString& addressType);
    // "Internet OK" in green; otherwise red, "Sem Internet" when this
    // computer has no internet at all, "Sem Serviço" when it has but the
    // franchise service does not answer. `detail` says why (the label's
    // tool tip).
    void setInternet(Reach reach, const QString& detail = {});
    QString ip() const { return m_ip; }
    QString addressType() const { return m_addressType; }
    QString internet() const { return m_internet; }
    QString internetDetail() const { return m_internetDetail; }
    enum class Tone { Default, Green, Red };
    Tone internetTone() const { return m_internetTone; }

    // Caption above the company name (Label3)
    void setBranchCaption(const QString& text);
    QString branchCaption() const { return m_branchCaption; }

    // Backlog line (lblPendentes): what still waits for upload; stale when
    // a pending row is older than an hour.
    void setBacklog(const QString& text, bool stale);
    QString backlog() const { return m_backlog; }
    bool backlogStale() const { return m_backlogStale; }

    // This PC's clock minus the franchise service's, in seconds (positive:
    // the PC is ahead), from the Date of the service's last answer. Every
    // sale is stamped with this clock, so a large difference must be seen.
    void setClockOffset(qint64 seconds);

    // A receive run is under way (from its pause of the countdown to the
    // countdown armed again): "Receber Dados" is not offered meanwhile.
    void setReceiving(bool receiving);
    bool receiving() const { return m_receiving; }

    // Progress strip (lblStatusProgresso, ProgressBar1), used by the re-sends
    void setProgressText(const QString& text);
    void setProgressRange(int minimum, int maximum);
    void setProgressValue(int value);
    QString progressText() const { return m_progressText; }
    int progressValue() const { return m_progressValue; }
    int progressMaximum() const { return m_progressMax; }

  signals:
    void logAppended(const QString& line);
    void logReset(const QStringList& lines);
    void statusChanged(const QString& text, bool red);
    void errorChanged(const QString& text);
    void countdownChanged(const QString& text);
    void networkChanged(const QString& ip, const QString& type);
    void internetChanged(const QString& text, tarnvik::ProgressBoard::Tone tone,
                         const QString& detail);
    void branchCaptionChanged(const QString& text);
    void backlogChanged(const QString& text, bool stale);
    void clockOffsetChanged(qint64 seconds);
    void progressChanged(const QString& text, int minimum, int maximum, int value);
    void receivingChanged(bool receiving);

  private:
    QStringList m_lines;
    QStringList m_notedKeys;
    QString m_status = QStringLiteral("Sincronização");
    bool m_statusRed = false;
    QString m_error;
    QString m_countdown = QStringLiteral("00:00:00");
    QString m_ip = QStringLiteral("0.0.0.0");
    QString m_addressType = QStringLiteral("-------");
    QString m_internet = QStringLiteral("---- ");
    QString m_internetDetail;
    Tone m_internetTone = Tone::Default;
    QString m_branchCaption = QStringLiteral("FILIAL");
    QString m_backlog;
    bool m_backlogStale = false;
    qint64 m_clockOffset = 0;
    bool m_receiving = false;
    QString m_progressText = QStringLiteral("----------");
    int m_progressMin = 0, m_progressMax = 100, m_progressValue = 0;
};

} // namespace tarnvik
