/*
 * Keeps the latest value of everything shown and announces it by signal. Each setter stores before
 * it emits, so a directly connected slot that calls a getter already sees the new value. The log
 * has two signals: one carries a single added line, the other the whole list after a clear or a
 * replacement. Backlog and clock offset stay silent when nothing changed; the other setters emit
 * on every call.
 */
#include "ports/progress_board.h"

namespace tarnvik {

void ProgressBoard::append(const QString& line) {
    m_lines.append(line);
    emit logAppended(line);
}

// The noted keys stay, so a problem already shown by noteOnce is not logged again after a clear.
void ProgressBoard::clearLog() {
    m_lines.clear();
    emit logReset(m_lines);
}

void ProgressBoard::replaceLog(const QString& singleLine) {
    m_lines = QStringList{singleLine};
    emit logReset(m_lines);
}

// The key alone decides: a second call with the same key and another text changes nothing and
// returns false.
bool ProgressBoard::noteOnce(const QString& key, const QString& text) {
    if (m_notedKeys.contains(key))
        return false;
    m_notedKeys.append(key);
    append(text);
    setError(text);
    return true;
}

// Sends the colour as it stands, so a new text after setStatusRed is still red.
void ProgressBoard::setStatus(const QString& text) {
    m_status = text;
    emit statusChanged(m_status, m_statusRed);
}

void ProgressBoard::setStatusRed() {
    m_statusRed = true;
    emit statusChanged(m_status, m_statusRed);
}

void ProgressBoard::setError(const QString& text) {
    m_error = text;
    emit errorChanged(m_error);
}

void ProgressBoard::setCountdown(const QString& text) {
    m_countdown = text;
    emit countdownChanged(m_countdown);
}

void ProgressBoard::setNetwork(const QString& ip, const QString& addressType) {
    m_ip = ip;
    m_addressType = addressType;
    emit networkChanged(m_ip, m_addressType);
}

void ProgressBoard::setInternet(Reach reach, const QString& detail) {
    // A Reach value without a case here would keep the previous text, yet turn red below.
    switch (reach) {
    case Reach::Ok:
        m_internet = QStringLiteral("Internet OK");
        break;
    case Reach::NoInternet:
        m_internet = QStringLiteral("Sem Internet");
        break;
    case Reach::ServiceDown:
        m_internet = QStringLiteral("Sem Serviço");
        break;
    }
    m_internetTone = reach == Reach::Ok ? Tone::Green : Tone::Red;
    m_internetDetail = detail;
    emit internetChanged(m_internet, m_internetTone, m_internetDetail);
}

void ProgressBoard::setBranchCaption(const QString& text) {
    m_branchCaption = text;
    emit branchCaptionChanged(m_branchCaption);
}

void ProgressBoard::setBacklog(const QString& text, bool stale) {
    // Set after every pass: only a change reaches the window.
    if (text == m_backlog && stale == m_backlogStale)
        return;
    m_backlog = text;
    m_backlogStale = stale;
    emit backlogChanged(m_backlog, m_backlogStale);
}

// The stored offset starts at 0, so a first measurement of 0 emits nothing.
void ProgressBoard::setClockOffset(qint64 seconds) {
    // Measured at every answer: only a change reaches the window.
    if (seconds == m_clockOffset)
        return;
    m_clockOffset = seconds;
    emit clockOffsetChanged(m_clockOffset);
}

void ProgressBoard::setReceiving(bool receiving) {
    m_receiving = receiving;
    emit receivingChanged(m_receiving);
}

void ProgressBoard::setProgressText(const QString& text) {
    m_progressText = text;
    emit progressChanged(m_progressText, m_progressMin, m_progressMax, m_progressValue);
}

// The value is neither clamped nor reset: at 80 of 100, a new range of 0 to 10 is announced with
// 80 until setProgressValue is called.
void ProgressBoard::setProgressRange(int minimum, int maximum) {
    m_progressMin = minimum;
    m_progressMax = maximum;
    emit progressChanged(m_progressText, m_progressMin, m_progressMax, m_progressValue);
}

void ProgressBoard::setProgressValue(int value) {
    m_progressValue = value;
    emit progressChanged(m_progressText, m_progressMin, m_progressMax, m_progressValue);
}

} // namespace tarnvik
