#pragma once
// The Progress log and the error field on screen are gone when the program
// ends; support asks "did my sales go?" days later. PersistentLog keeps what
// they showed, time-stamped, in the user's state folder:
//
//   $XDG_STATE_HOME/tarnvik/tarnvik.log (default ~/.local/state/tarnvik/)
//   2026-12-15 10:40:09.123 log  Enviando JSON para o servidor...
//   2026-12-15 10:40:09.456 erro Falha ao conectar
//   2026-12-15 10:40:01.000 ---- Tarnvik 1.0.0.1 (release 3) iniciado (pid 4242)
//
// "log" lines come from the Progress log, "erro" lines from the error field
// (written when its text changes to a non-empty one), "----" lines from the
// program itself. When the file would pass its size it becomes tarnvik.log.1
// (.1 becomes .2 and so on; the oldest goes), so the folder never holds more
// than (old files + 1) x the size.
//
// A pass that fails the same way every second would fill the files with one
// line and push out everything else: a record equal to the one before is
// counted instead of written, and the count is written as "(a mesma linha
// mais N vezes)" when another record comes, every ten minutes while it lasts,
// and when the log closes.
//
// No secret is ever written: every occurrence of the secrets given is masked.
// A file that cannot be written costs one warning on stderr and nothing else;
// the next record tries again. Records may come from any thread (the forced
// end of a quit writes from whichever thread ends the process).
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

namespace tarnvik {

class ProgressBoard;

// $XDG_STATE_HOME/tarnvik when XDG_STATE_HOME is an absolute path, else
// $HOME/.local/state/tarnvik.
QString defaultLogFolder();

// About 1 MB per file, three old files kept.
struct LogLimits {
    qint64 maxFileBytes = 1024 * 1024;
    int oldFiles = 3;
};

class PersistentLog : public QObject {
    Q_OBJECT
  public:
    inline static const QString kFileName = QStringLiteral("tarnvik.log");
    using Limits = LogLimits;

    explicit PersistentLog(QString folder = defaultLogFolder(), QStringList secrets = {},
                           Limits limits = {},
                           std::function<QDateTime()> now = &QDateTime::currentDateTime);
    ~PersistentLog() override; // writes a pending repeat count

    // Keeps what the board's Progress log and error field show from now on.
    void follow(const ProgressBoard& board);

    void logLine(const QString& text);    // a Progress log line
    void errorField(const QString& text); // the error field's new text
    void note(const QString& text);       // the program's own line
    // The same, waiting at most `waitMs` for a record another thread is
    // writing; false when the line was not written.
    bool noteWithin(const QString& text, int waitMs);

    QString filePath() const;

  private:
    void record(const QString& tag, const QString& text) noexcept;
    void recordLocked(const QString& tag, const QString& text) noexcept;
    void write(const QString& tag, const QString& text, const QDateTime& at);
    void writeRepeatCount();
    bool ensureOpen();
    void rotate();
    void warnOnce(const QString& what);
    QString masked(QString text) const;

    std::timed_mutex m_mutex; // one record at a time
    QString m_folder;
    QStringList m_secrets;
    Limits m_limits;
    std::function<QDateTime()> m_now;
    QFile m_file;
    qint64 m_size = 0;
    bool m_failing = false;
    QString m_lastError;

    // The last record written, and the repeats of it not yet counted in.
    QString m_lastTag, m_lastText;
    int m_repeats = 0;
    QDateTime m_repeatsSince, m_lastRepeatAt;
};

} // namespace tarnvik
