#include "app/persistent_log.h"
#include "data/journal_output.h"
#include "ports/progress_board.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace tarnvik {

namespace {

const QString kLogTag = QStringLiteral("log ");
const QString kErrorTag = QStringLiteral("erro");
const QString kNoteTag = QStringLiteral("----");
const QString kMask = QStringLiteral("********");
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// While a record repeats, its count is written at least this often.
constexpr qint64 kRepeatReportMs = 10 * 60 * 1000;

} // namespace

QString defaultLogFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return QDir(state).filePath(QStringLiteral("tarnvik"));
    return QDir(QDir::homePath()).filePath(QStringLiteral(".local/state/tarnvik"));
}

PersistentLog::PersistentLog(QString folder, QStringList secrets, Limits limits,
                             std::function<QDateTime()> now)
    : m_folder(std::move(folder)), m_limits(limits), m_now(std::move(now)) {
    for (const QString& s : secrets)
        if (!s.isEmpty())
            m_secrets.append(s);
    // Longest first, so a secret that contains another is masked whole.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    if (m_limits.maxFileBytes < 1)
        m_limits.maxFileBytes = 1;
    if (m_limits.oldFiles < 0)
        m_limits.oldFiles = 0;
}

PersistentLog::~PersistentLog() {
    try {
        const std::lock_guard lock(m_mutex);
        writeRepeatCount();
    } catch (...) {
        // Nothing can be reported from a destructor; the records before are on disk.
    }
}

void PersistentLog::follow(const ProgressBoard& board) {
    connect(&board, &ProgressBoard::logAppended, this, &PersistentLog::logLine);
    connect(&board, &ProgressBoard::logReset, this, [this](const QStringList& lines) {
        for (const QString& line : lines)
            logLine(line);
    });
    connect(&board, &ProgressBoard::errorChanged, this, &PersistentLog::errorField);
}

void PersistentLog::logLine(const QString& text) {
    record(kLogTag, text);
}

void PersistentLog::errorField(const QString& text) {
    const std::lock_guard lock(m_mutex);
    // Each failing pass sets the same message again, and a good pass clears
    // it: only a new message is worth a line.
    if (text == m_lastError)
        return;
    m_lastError = text;
    if (!text.isEmpty()) {
        recordLocked(kErrorTag, text);
    } else if (m_lastTag == kErrorTag) {
        // The failure ended; the same message later is a new failure, written whole.
        m_lastTag.clear();
        m_lastText.clear();
    }
}

void PersistentLog::note(const QString& text) {
    record(kNoteTag, text);
}

bool PersistentLog::noteWithin(const QString& text, int waitMs) {
    std::unique_lock lock(m_mutex, std::chrono::milliseconds(waitMs));
    if (!lock.owns_lock())
        return false;
    recordLocked(kNoteTag, text);
    return true;
}

QString PersistentLog::filePath() const {
    return QDir(m_folder).filePath(kFileName);
}

void PersistentLog::record(const QString& tag, const QString& text) noexcept {
    try {
        const std::lock_guard lock(m_mutex);
        recordLocked(tag, text);
    } catch (...) {
        // Nothing that allocates here: what failed may have been memory.
        std::fputs("tarnvik: a line of the log file was lost\n", stderr);
    }
}

void PersistentLog::recordLocked(const QString& tag, const QString& text) noexcept {
    // Called from the board's signals: nothing may leave.
    try {
        const QDateTime at = m_now();
        if (!text.isEmpty() && tag == m_lastTag && text == m_lastText) {
            if (m_repeats == 0)
                m_repeatsSince = at;
            ++m_repeats;
            m_lastRepeatAt = at;
            if (m_repeatsSince.msecsTo(at) >= kRepeatReportMs)
                writeRepeatCount();
            return;
        }
        writeRepeatCount();
        write(tag, text, at);
        m_lastTag = tag;
        m_lastText = text;
    } catch (...) {
        // Nothing that allocates here: what failed may have been memory.
        std::fputs("tarnvik: a line of the log file was lost\n", stderr);
    }
}

void PersistentLog::writeRepeatCount() {
    if (m_repeats == 0)
        return;
    const QString text = m_repeats == 1
                             ? QStringLiteral("(a mesma linha mais 1 vez)")
                             : QStringLiteral("(a mesma linha mais %1 vezes)").arg(m_repeats);
    m_repeats = 0;
    write(m_lastTag, text, m_lastRepeatAt);
}

void PersistentLog::write(const QString& tag, const QString& text, const QDateTime& at) {
    const QString prefix = at.toString(kStampFormat) + QLatin1Char(' ') + tag + QLatin1Char(' ');
    QString body = masked(text);
    body.remove(QLatin1Char('\r'));
    // Every line of the file starts with its time-stamp, also for a
    // message of several lines.
    QByteArray bytes;
    for (const QString& line : body.split(QLatin1Char('\n')))
        bytes += (prefix + line).trimmed().toUtf8() + '\n';

    if (!ensureOpen())
        return;
    if (m_size > 0 && m_size + bytes.size() > m_limits.maxFileBytes) {
        rotate();
        if (!ensureOpen())
            return;
    }
    if (m_file.write(bytes) != bytes.size()) {
        // A write cut short sets no error of the file's; errno says why.
        warnOnce(m_file.error() == QFileDevice::NoError ? qt_error_string(errno)
                                                        : m_file.errorString());
        // A disk that filled in the middle of the record: what went in of
        // it is taken back, so no half line stays for the next to follow.
        m_file.resize(m_size);
        m_file.close(); // opened again, and checked, by the next record
        return;
    }
    m_size += bytes.size();
    m_failing = false;
}

bool PersistentLog::ensureOpen() {
    if (m_file.isOpen())
        return true;
    const QDir dir(m_folder);
    if (!dir.exists()) {
        if (!QDir().mkpath(m_folder)) {
            warnOnce(QStringLiteral("cannot create the folder"));
            return false;
        }
        // The log holds the store's sales as the Progress log showed them.
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    m_file.setFileName(filePath());
    // Unbuffered: a record goes to the file in the write that returns, so a
    // failed one is known at once and nothing of it waits in a buffer.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFile::ReadOwner | QFile::WriteOwner)) {
        warnOnce(m_file.errorString());
        return false;
    }
    m_size = m_file.size();
    return true;
}

// tarnvik.log -> tarnvik.log.1 -> ... -> tarnvik.log.<oldFiles>, which goes.
void PersistentLog::rotate() {
    m_file.close();
    const QString base = filePath();
    const auto numbered = [&base](int n) { return base + QLatin1Char('.') + QString::number(n); };
    if (m_limits.oldFiles == 0) {
        QFile::remove(base);
    } else {
        QFile::remove(numbered(m_limits.oldFiles));
        for (int n = m_limits.oldFiles - 1; n >= 1; --n)
            if (QFileInfo::exists(numbered(n)))
                QFile::rename(numbered(n), numbered(n + 1));
        if (!QFile::rename(base, numbered(1)))
            QFile::remove(base); // never grow past the size for want of a rename
    }
    m_size = 0;
}

void PersistentLog::warnOnce(const QString& what) {
    if (m_failing)
        return;
    m_failing = true;
    printLine(stderr, Priority::Warning,
              QStringLiteral("tarnvik: cannot write the log file %1: %2").arg(filePath(), what));
}

QString PersistentLog::masked(QString text) const {
    for (const QString& secret : m_secrets)
        text.replace(secret, kMask);
    return text;
}

} // namespace tarnvik
