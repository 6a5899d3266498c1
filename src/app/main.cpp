// Tarnvik: the synchronisation agent of a store's POS terminals.
#include "app/headless.h"
#include "app/health_check.h"
#include "app/persistent_log.h"
#include "app/process_end.h"
#include "app/qt_paths.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "data/regional_format.h"
#include "db/database.h"
#include "engine/engine.h"
#include "gui/window_entry.h"
#include "metrics/status_report.h"
#include "station/secrets.h"
#include <QDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using namespace tarnvik;

namespace {

const char* const kUsage =
    "Uso: tarnvik [--check | --status [--json] | --version | --help]\n"
    "     tarnvik [--headless] [--data-dir PASTA]\n"
    "\n"
    "Sem opção, inicia o Tarnvik (uma cópia por computador), que envia as vendas\n"
    "e sangrias pendentes e recebe clientes e produtos da franquia.\n"
    "\n"
    "  --headless o mesmo trabalho sem janela nem área de trabalho (o serviço\n"
    "             systemd do pacote): o registro de progresso vai para a saída\n"
    "             padrão e para o registro persistente. Termina com SIGTERM\n"
    "             em até 5 s; sai com 3 se outra cópia já está em execução e\n"
    "             com 4 se teve de encerrar sem esperar o banco de dados.\n"
    "  --check    verifica, uma linha por etapa e sem abrir janela nem alterar\n"
    "             nada: configPDV.txt, senhas, banco de dados, filial, serviço\n"
    "             web e pendências. Sai com 1 na primeira falha, 0 se tudo\n"
    "             estiver certo. Pode rodar ao lado do Tarnvik em execução.\n"
    "  --status   mostra o estado que o Tarnvik em execução gravou por último\n"
    "             (pendências, envios, falhas, banco, serviço, relógio), sem\n"
    "             alterar nada; com --json, para scripts. Sai com 1 se o estado\n"
    "             não existe ou tem mais de 5 minutos. A pasta do estado é\n"
    "             TARNVIK_METRICS_DIR ou /var/lib/tarnvik/metrics.\n"
    "  --version  mostra a versão\n"
    "  --help     mostra este texto\n"
    "  --data-dir PASTA\n"
    "             grava log_internet.txt e listagemCSV.txt em PASTA (ou na\n"
    "             variável TARNVIK_DATA_DIR), não na pasta do programa\n";

// Takes "--data-dir DIR" (or "--data-dir=DIR") out of the arguments, wherever
// it stands; TARNVIK_DATA_DIR when it is not given. Empty: the program's
// folder. False when the option lacks its folder.
bool takeDataDir(int& argc, char** argv, QString& dataDir) {
    dataDir = qEnvironmentVariable("TARNVIK_DATA_DIR");
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--data-dir")) {
            if (i + 1 >= argc || !*argv[i + 1])
                return false;
            dataDir = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strncmp(arg, "--data-dir=", 11)) {
            if (!arg[11])
                return false;
            dataDir = QString::fromLocal8Bit(arg + 11);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (!dataDir.isEmpty())
        dataDir = QDir::cleanPath(QDir::current().absoluteFilePath(dataDir));
    return true;
}

int runCheck(int argc, char** argv) {
    QCoreApplication app(argc, argv);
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

// The commands of the command line run before anything of the agent: no
// lock, no window, no blocked signals (Ctrl-C ends them). Any other
// argument is left to Qt, as before (-platform and the like).
std::optional<int> runCommandLine(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    const char* command = argv[1];
    const bool known = !std::strcmp(command, "--check") || !std::strcmp(command, "--version") ||
                       !std::strcmp(command, "--help") || !std::strcmp(command, "-h") ||
                       !std::strcmp(command, "--status");
    if (!known)
        return std::nullopt;
    if (!std::strcmp(command, "--status") && argc == 3 && !std::strcmp(argv[2], "--json"))
        return runStatus(true);
    if (argc > 2) {
        std::fprintf(stderr, "tarnvik: argumento inesperado: %s\n\n%s", argv[2], kUsage);
        return 2;
    }
    if (!std::strcmp(command, "--version")) {
        std::puts("tarnvik " TARNVIK_VERSION);
        return 0;
    }
    if (!std::strcmp(command, "--check"))
        return runCheck(argc, argv);
    if (!std::strcmp(command, "--status"))
        return runStatus(false);
    std::fputs(kUsage, stdout);
    return 0;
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
    void noteStarted() {
        log.note(QStringLiteral("Tarnvik %1 iniciado (pid %2)")
                     .arg(QStringLiteral(TARNVIK_VERSION))
                     .arg(QCoreApplication::applicationPid()));
    }
};

int runWithoutWindow(int argc, char** argv, const QString& dataDir) {
    QCoreApplication app(argc, argv);
    RegionalFormat::setCurrent(RegionalFormat::fromSystem());
    AgentStart start;
    start.dataDir = dataDir;
    const ProcessEndScope forcedEnd(&start.log);
    start.noteStarted();
    if (!start.secrets.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(start.secrets.error));
        start.log.note(start.secrets.error);
    }
    const int status = runHeadless(start.setup(), start.log);
    start.log.note(QStringLiteral("Tarnvik encerrado"));
    endedCleanly(status);
    return status;
}

int runWithWindow(int argc, char** argv, const QString& dataDir) {
    const std::unique_ptr<QCoreApplication> app = makeWindowApplication(argc, argv);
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
        runWindow(engine, start.secrets.secrets, start.secrets.error);
    }
    // Only once the window and the engine are gone: a forced end says so
    // instead and never comes here.
    start.log.note(QStringLiteral("Tarnvik encerrado"));
    endedCleanly(0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    keepQtToItsInstall();
    chooseEmbeddedLockFolder();
    QString dataDir;
    if (!takeDataDir(argc, argv, dataDir)) {
        std::fprintf(stderr, "tarnvik: --data-dir pede uma pasta\n\n%s", kUsage);
        return 2;
    }
    const bool headless = argc == 2 && !std::strcmp(argv[1], "--headless");
    if (!headless) {
        if (const std::optional<int> status = runCommandLine(argc, argv))
            return *status;
    }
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
        std::fputs(qPrintable(refusal + QLatin1Char('\n')), stderr);
        std::fflush(stderr);
        // Starting again changes nothing: the unit does not retry this status.
        if (headless)
            return kExitRefused;
        showRefusal(argc, argv, refusal);
        return 0;
    }
    const int status =
        headless ? runWithoutWindow(argc, argv, dataDir) : runWithWindow(argc, argv, dataDir);
    guard.release();
    return status;
}
