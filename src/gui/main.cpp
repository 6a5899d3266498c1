// Tarnvik: the synchronisation agent of a store's POS terminals.
#include "agent/agent_context.h"
#include "agent/health_check.h"
#include "data/regional_format.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/qt_paths.h"
#include "gui/tarnvik_application.h"
#include "shell/persistent_log.h"
#include "shell/secrets.h"
#include "shell/single_instance.h"
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace tarnvik;

namespace {

const char* const kUsage =
    "Uso: tarnvik [--check | --version | --help]\n"
    "     tarnvik [--data-dir PASTA]\n"
    "\n"
    "Sem opção, inicia o Tarnvik (uma cópia por computador), que envia as vendas\n"
    "e sangrias pendentes e recebe clientes e produtos da franquia.\n"
    "\n"
    "  --check    verifica, uma linha por etapa e sem abrir janela nem alterar\n"
    "             nada: configPDV.txt, senhas, banco de dados, filial, serviço\n"
    "             web e pendências. Sai com 1 na primeira falha, 0 se tudo\n"
    "             estiver certo. Pode rodar ao lado do Tarnvik em execução.\n"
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

// The commands of the command line run before anything of the agent: no
// lock, no window, no blocked signals (Ctrl-C ends them). Any other
// argument is left to Qt, as before (-platform and the like).
std::optional<int> runCommandLine(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    const char* command = argv[1];
    const bool known = !std::strcmp(command, "--check") || !std::strcmp(command, "--version") ||
                       !std::strcmp(command, "--help") || !std::strcmp(command, "-h");
    if (!known)
        return std::nullopt;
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
    std::fputs(kUsage, stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    keepQtToItsInstall();
    QString dataDir;
    if (!takeDataDir(argc, argv, dataDir)) {
        std::fprintf(stderr, "tarnvik: --data-dir pede uma pasta\n\n%s", kUsage);
        return 2;
    }
    if (const std::optional<int> status = runCommandLine(argc, argv))
        return *status;
    TarnvikApplication::blockTerminationSignals();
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
        QApplication app(argc, argv);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Aviso"), refusal, QMessageBox::Ok);
        box.exec();
        return 0;
    }

    TarnvikApplication app(argc, argv);
    app.quitOnTerminationSignals();
    RegionalFormat::setCurrent(RegionalFormat::fromSystem());

    MessageBoxes dialogs;
    ProgressBoard board;
    Scheduler scheduler(board);
    AgentContext ctx(board, scheduler, dialogs);
    ctx.station.appDir = QCoreApplication::applicationDirPath();
    ctx.station.dataDir = dataDir;

    const SecretsLoad secrets = loadSecrets();
    ctx.station.secrets = secrets.secrets;

    // What the Progress log and the error field show, kept in the user's
    // state folder for whoever asks later what happened.
    PersistentLog log(defaultLogFolder(),
                      {secrets.secrets.dbPassword, secrets.secrets.adminPasswordPlain});
    log.follow(board);
    log.note(QStringLiteral("Tarnvik %1 iniciado (pid %2)")
                 .arg(QStringLiteral(TARNVIK_VERSION))
                 .arg(QCoreApplication::applicationPid()));

    TFPrincipal window(ctx);
    dialogs.setOwner(&window);
    if (!secrets.error.isEmpty())
        dialogs.warning(QStringLiteral("Atenção"), secrets.error);
    window.show();
    app.exec();
    log.note(QStringLiteral("Tarnvik encerrado"));
    guard.release();
    return 0;
}
