// Tarnvik: the synchronisation agent of a store's POS terminals.
#include "agent/agent_context.h"
#include "agent/health_check.h"
#include "data/regional_format.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/tarnvik_application.h"
#include "metrics/status_report.h"
#include "shell/persistent_log.h"
#include "shell/secrets.h"
#include "shell/single_instance.h"
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace tarnvik;

namespace {

const char* const kUsage =
    "Uso: tarnvik [--check | --status [--json] | --version | --help]\n"
    "\n"
    "Sem opção, inicia o Tarnvik (uma cópia por computador), que envia as vendas\n"
    "e sangrias pendentes e recebe clientes e produtos da franquia.\n"
    "\n"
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
    "  --help     mostra este texto\n";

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

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = runCommandLine(argc, argv))
        return *status;
    TarnvikApplication::blockTerminationSignals();
    // One copy per machine. The refused copy reads no file and opens no
    // database: it only says so.
    SingleInstanceGuard guard;
    if (guard.IsAnotherInstanceRunning()) {
        // Also on stderr, for whoever started it without a screen to look at.
        std::fputs("O programa já está em execução.\n", stderr);
        QApplication app(argc, argv);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Aviso"),
                        QStringLiteral("O programa já está em execução."), QMessageBox::Ok);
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
