/*
 * Turns the argument list into one CommandLine value in a single pass from left to right, reading
 * nothing but the list itself. Command words are looked up in a table, while options that carry a
 * value consume the word after them. The first word that cannot be accepted ends the pass with a
 * value that holds only an error. Which options may go together is checked after the pass, so the
 * order of the words does not matter.
 */
#include "app/command_line.h"

#include <array>
#include <optional>

namespace tarnvik {

namespace {

using Command = CommandLine::Command;

struct CommandWord {
    const char* word;
    Command command;
};

// Two spellings of a command are two entries with the same value. The usage text below is written
// by hand, so a word added here has to be added there too.
constexpr std::array kCommands{
    CommandWord{"--headless", Command::Headless},
    CommandWord{"--check", Command::Check},
    CommandWord{"--status", Command::Status},
    CommandWord{"--version", Command::Version},
    CommandWord{"-v", Command::Version},
    CommandWord{"--help", Command::Help},
    CommandWord{"-h", Command::Help},
};

// The match is exact and case-sensitive: "--Check" gives nullopt, which the parser then refuses as
// unknown.
std::optional<Command> commandOf(const QString& arg) {
    for (const CommandWord& c : kCommands)
        if (arg == QLatin1String(c.word))
            return c.command;
    return std::nullopt;
}

// Qt's options a technician may give the window (another screen, or none):
// each takes the next word as its value.
bool isQtOption(const QString& arg) {
    // Only the two-word form is known: "-platform=offscreen" matches nothing here and is refused
    // as an unknown argument.
    return arg == QLatin1String("-platform") || arg == QLatin1String("-display");
}

// Starts from a fresh value, so nothing read before the error survives and the command is back at
// Window. The caller must therefore look at error before it looks at command.
CommandLine refused(QString why) {
    CommandLine line;
    line.error = std::move(why);
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    // Window is also the default command, so line.command alone cannot tell whether a command word
    // was seen. With this flag a second one is refused, even a synonym, as in "-v --version".
    bool commandGiven = false;
    const QString dataDirOption = QStringLiteral("--data-dir");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // The '=' is part of the test, so a longer word such as "--data-dirs" falls through to the
        // unknown arguments.
        if (arg == dataDirOption || arg.startsWith(dataDirOption + QLatin1Char('='))) {
            const bool joined = arg != dataDirOption;
            // The next word is taken whatever it looks like: "--data-dir --check" names a folder
            // called "--check" and runs no check. Advancing i keeps the loop from reading that
            // word again.
            if (!joined && i + 1 < arguments.size())
                ++i;
            else if (!joined)
                return refused(QStringLiteral("--data-dir pede uma pasta"));
            // The option is 10 characters long, so "--data-dir=/tmp/x" is cut from position 11 and
            // gives "/tmp/x". When the option is repeated, the last folder wins.
            line.dataDir = joined ? arg.mid(dataDirOption.size() + 1) : arguments[i];
            // Catches both "--data-dir=" and an empty word after the option; an empty dataDir has
            // to keep meaning that none was given.
            if (line.dataDir.isEmpty())
                return refused(QStringLiteral("--data-dir pede uma pasta"));
        } else if (arg == QLatin1String("--json")) {
            line.json = true;
        } else if (isQtOption(arg)) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return refused(QStringLiteral("%1 pede um valor").arg(arg));
            line.qtArguments << arg << arguments[++i];
        } else if (const std::optional<Command> command = commandOf(arg)) {
            if (commandGiven)
                return refused(QStringLiteral("argumento inesperado: %1").arg(arg));
            commandGiven = true;
            line.command = *command;
        } else {
            return refused(QStringLiteral("argumento desconhecido: %1").arg(arg));
        }
    }
    // Waits for the end of the loop so that "--json --status" is as good as "--status --json".
    if (line.json && line.command != Command::Status)
        return refused(QStringLiteral("--json só vale com --status"));
    // The message names the first Qt option on the line, for example "-platform" for "--headless
    // -platform offscreen".
    if (!line.qtArguments.isEmpty() && line.command != Command::Window)
        return refused(QStringLiteral("argumento inesperado: %1").arg(line.qtArguments.first()));
    return line;
}

const char* usageText() {
    return "Uso: tarnvik [--check | --status [--json] | --version | --help]\n"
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
           "  --version, -v\n"
           "             mostra a versão e o número da release\n"
           "  --help, -h mostra este texto\n"
           "  --data-dir PASTA\n"
           "             grava log_internet.txt e listagemCSV.txt em PASTA (ou na\n"
           "             variável TARNVIK_DATA_DIR), não na pasta do programa\n"
           "\n"
           "Um argumento desconhecido mostra este texto e sai com 2.\n";
}

} // namespace tarnvik
