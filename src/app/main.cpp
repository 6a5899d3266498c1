// Tarnvik: the synchronisation agent of a store's POS terminals.
#include "app/command_line.h"
#include "app/headless.h"
#include "app/health_check.h"
#include "app/persistent_log.h"
#include "app/process_end.h"
#include "app/program_restart.h"
#include "app/program_watch.h"
#include "app/qt_paths.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "data/closing.h"
#include "data/journal_output.h"
#include "data/regional_format.h"
#include "data/version.h"
#include "db/database.h"
#include "engine/engine.h"
#include "gui/window_entry.h"
#include "metrics/status_report.h"
#include "station/secrets.h"
#include <QDir>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tarnvik;

namespace {

// The arguments as the command line gave them, for the parser.
QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// What the program's Qt application is given: the program's name and, for
// the window, Qt's own options. Kept alive as long as the application.
class QtArguments {
  public:
    QtArguments(const char* program, const QStringList& qtOptions) {
        m_words.push_back(program);
        for (const QString& option : qtOptions)
            m_words.push_back(option.toLocal8Bit());
        for (QByteArray& word : m_words)
            m_argv.push_back(word.data());
        m_argv.push_back(nullptr);
        m_argc = int(m_words.size());
    }
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;
    int& argc() { return m_argc; }
    char** argv() { return m_argv.data(); }

  private:
    std::vector<QByteArray> m_words;
    std::vector<char*> m_argv;
    int m_argc = 0;
};

// --data-dir's folder, else TARNVIK_DATA_DIR's, made absolute. Empty: the
// program's folder.
QString dataDirOf(const CommandLine& line) {
    const QString chosen =
        line.dataDir.isEmpty() ? qEnvironmentVariable("TARNVIK_DATA_DIR") : line.dataDir;
    return chosen.isEmpty() ? chosen : QDir::cleanPath(QDir::current().absoluteFilePath(chosen));
}

int runCheck(QtArguments args) {
    QCoreApplication app(args.argc(), args.argv());
    HealthCheckSetup setup;
    setup.appDir = QCoreApplication::applicationDirPath();
    setup.agentRunning = [] { return SingleInstanceGuard().heldByRunningCopy(); };
    const bool ok = runHealthCheck(setup, [](const CheckLine& line) {
        std::fputs(qPrintable(formatCheckLine(line) + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    });
    return ok ? 0 : 1;
}

// Reads what the running agent last wrote; takes no lock and opens nothing
// else, so it answers beside the agent, and after it.
int runStatus(bool json) {
    const StatusReport report = readStatus(metricsFolder(), QDateTime::currentDateTime());
    if (json)
        std::fputs(statusJson(report).constData(), stdout);
    else
        for (const QString& line : statusLines(report))
            std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    return report.error.isEmpty() && !report.stale ? 0 : 1;
}

// A new program is to be started: the watch asked for it, and no SIGTERM
// came meanwhile (that asked for an end).
bool restartDue(const RestartRequest& restart) {
    return restart.wanted && !terminationRequested();
}

// The secrets, the persistent log and the engine's setup, the same with a
// window or without.
struct AgentStart {
    SecretsLoad secrets = loadSecrets();
    PersistentLog log{defaultLogFolder(),
                      {secrets.secrets.dbPassword, secrets.secrets.adminPasswordPlain}};
    QString dataDir;
    EngineSetup setup() const {
        EngineSetup s;
        s.appDir = QCoreApplication::applicationDirPath();
        s.dataDir = dataDir;
        s.secrets = secrets.secrets;
        return s;
    }
    // The end as it was: after a clean stop, or before the new program.
    void noteEnded(const RestartRequest& restart) {
        log.note(restartDue(restart)
                     ? QStringLiteral("Tarnvik encerrado para reiniciar com o programa novo")
                     : QStringLiteral("Tarnvik encerrado"));
    }
    void noteStarted() {
        log.note(QStringLiteral("Tarnvik %1 iniciado (pid %2)")
                     .arg(programVersionAndRelease())
                     .arg(QCoreApplication::applicationPid()));
    }
};

int runWithoutWindow(QtArguments args, const QString& dataDir, RestartRequest& restart) {
    QCoreApplication app(args.argc(), args.argv());
    RegionalFormat::setCurrent(RegionalFormat::fromSystem());
    AgentStart start;
    start.dataDir = dataDir;
    const ProcessEndScope forcedEnd(&start.log);
    start.noteStarted();
    if (!start.secrets.error.isEmpty()) {
        printLine(stderr, Priority::Error, start.secrets.error);
        start.log.note(start.secrets.error);
    }
    const int status = runHeadless(start.setup(), start.log, restart);
    start.noteEnded(restart);
    endedCleanly(status);
    return status;
}

int runWithWindow(QtArguments args, const QString& dataDir, RestartRequest& restart) {
    const std::unique_ptr<QCoreApplication> app = makeWindowApplication(args.argc(), args.argv());
    onTerminationSignals(app.get(), &closeWindowsAndQuit);
    RegionalFormat::setCurrent(RegionalFormat::fromSystem());
    AgentStart start;
    start.dataDir = dataDir;
    const ProcessEndScope forcedEnd(&start.log);
    start.noteStarted();

    {
        Engine engine(start.setup());
        // What the Progress log and the error field show, kept in the user's
        // state folder for whoever asks later what happened.
        start.log.follow(engine.board());
        const ProgramWatch watch(
            engine, [&start](const QString& line) { start.log.note(line); },
            [] {
                // As on SIGTERM: no form asks anything while the windows close.
                beginClosing();
                closeWindowsAndQuit();
            },
            restart);
        runWindow(engine, start.secrets.secrets, start.secrets.error);
    }
    // Only once the window and the engine are gone: a forced end says so
    // instead and never comes here.
    start.noteEnded(restart);
    endedCleanly(0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    keepQtToItsInstall();
    // The whole line is read before anything runs; the commands that only
    // answer run before any lock, window or blocked signal (Ctrl-C ends
    // them), and --help and --version before any Qt application at all.
    const CommandLine line = parseCommandLine(argumentsOf(argc, argv));
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "tarnvik: %s\n\n%s", qPrintable(line.error), usageText());
        return 2;
    }
    using Command = CommandLine::Command;
    switch (line.command) {
    case Command::Help:
        std::fputs(usageText(), stdout);
        return 0;
    case Command::Version:
        std::printf("tarnvik %s\n", qPrintable(programVersionAndRelease()));
        return 0;
    case Command::Check:
        // Set before anything opens a database, and before any thread.
        chooseEmbeddedLockFolder();
        return runCheck(QtArguments(argv[0], {}));
    case Command::Status:
        return runStatus(line.json);
    case Command::Window:
    case Command::Headless:
        break;
    }
    const bool headless = line.command == Command::Headless;
    chooseEmbeddedLockFolder();
    blockTerminationSignals();
    // One copy per machine. The refused copy reads no file and opens no
    // database: it only says so.
    SingleInstanceGuard guard;
    if (guard.IsAnotherInstanceRunning()) {
        // A lock file that cannot be used is said as such: no copy runs.
        const QString refusal = guard.failure().isEmpty()
                                    ? QStringLiteral("O programa já está em execução.")
                                    : guard.failure();
        // Also on stderr, for whoever started it without a screen to look at.
        printLine(stderr, Priority::Error, refusal);
        // Starting again changes nothing: the unit does not retry this status.
        if (headless)
            return kExitRefused;
        QtArguments args(argv[0], line.qtArguments);
        showRefusal(args.argc(), args.argv(), refusal);
        return 0;
    }
    RestartRequest restart;
    const int status =
        headless ? runWithoutWindow(QtArguments(argv[0], {}), dataDirOf(line), restart)
                 : runWithWindow(QtArguments(argv[0], line.qtArguments), dataDirOf(line), restart);
    if (restartDue(restart)) {
        const QString failure = restartOnNewProgram(restart, argv, guard);
        const QString said =
            QStringLiteral("Não foi possível reiniciar com o programa novo: ") + failure;
        printLine(stderr, Priority::Error, said);
        PersistentLog(defaultLogFolder()).note(said);
        return 1;
    }
    guard.release();
    return status;
}
