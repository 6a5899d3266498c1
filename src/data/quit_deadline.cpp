#include "data/quit_deadline.h"
#include "data/journal_output.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tarnvik {

namespace {

// What the forced end needs for itself: two log lines and the exit.
constexpr int kEndReserveMs = 300;

std::mutex g_wordsMutex; // held while the last words are called or changed
LastWords g_words;

std::atomic<bool> g_armed{false};
std::atomic<qint64> g_deadlineMs{0}; // on QDeadlineTimer's monotonic clock
std::atomic<bool> g_ending{false};
std::atomic<int> g_cleanStatus{-1}; // set once the program's own end is done

void writeStderr(const QByteArray& line) {
    // Not through stdio: its lock may be held by the thread that hangs.
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n =
            ::write(STDERR_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

qint64 nowMs() {
    return QDeadlineTimer::current().deadline();
}

} // namespace

LastWordsScope::LastWordsScope(LastWords words) {
    const std::lock_guard lock(g_wordsMutex);
    g_words = std::move(words);
}

LastWordsScope::~LastWordsScope() {
    const std::lock_guard lock(g_wordsMutex);
    g_words = {};
}

void armQuitDeadline() {
    if (g_armed.exchange(true))
        return;
    const qint64 deadline = nowMs() + kQuitBudgetMs;
    g_deadlineMs = deadline;
    // Detached: when the program ends in time the thread goes with it.
    std::thread([deadline] {
        for (qint64 left = deadline - nowMs(); left > 0; left = deadline - nowMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
        // Everything of the agent ended and was said; what is left is the
        // process's own exit (the database client's exit handlers). It ends
        // with the status the program chose, and nothing more is written.
        if (const int status = g_cleanStatus.load(); status >= 0)
            ::_exit(status);
        endProcessNow(QStringLiteral("O encerramento não terminou a tempo"));
    }).detach();
}

void endedCleanly(int status) {
    g_cleanStatus = status;
}

int quitWaitMs(int fallbackMs) {
    if (!g_armed)
        return fallbackMs;
    const qint64 left = g_deadlineMs - nowMs() - kEndReserveMs;
    return int(std::clamp<qint64>(left, 0, fallbackMs));
}

void endProcessNow(const QString& why) {
    if (g_ending.exchange(true)) {
        // Another thread is ending the process; it never returns either.
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const QString ended =
        QStringLiteral("Tarnvik encerrado à força (código de saída %1)").arg(kExitAbandoned);
    writeStderr(journalLines(STDERR_FILENO, Priority::Error,
                             QStringLiteral("tarnvik: ") + why + QStringLiteral("; ") + ended));
    // Waits for the words at most briefly: whoever holds them is ending too.
    std::unique_lock lock(g_wordsMutex, std::defer_lock);
    for (int i = 0; i < 20 && !lock.try_lock(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (lock.owns_lock() && g_words) {
        try {
            g_words(why, ended);
        } catch (...) {
            // Nothing more can be said: the process ends all the same.
        }
    }
    ::_exit(kExitAbandoned);
}

} // namespace tarnvik
