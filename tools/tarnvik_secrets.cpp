// tarnvik-secrets: writes the file that holds the database password and the
// hash of the administrator password, so neither ever sits in configPDV.txt.
//
//   tarnvik-secrets [--file PATH]
//   tarnvik-secrets --version | --help
//
// On a terminal it asks for both passwords without echo (the administrator's
// twice). When stdin is not a terminal it reads them from stdin, one per
// line (database first), so scripts can seed a demo terminal. No password is
// ever printed.
#include "data/version.h"
#include "station/secrets.h"

#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_savedTerminal{};
volatile sig_atomic_t g_echoOff = 0;

void restoreEchoAndExit(int sig) {
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Terminal echo off for the lifetime of the object; also restored when the
// user breaks off with Ctrl-C.
class EchoOff {
  public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
            return;
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::signal(SIGINT, restoreEchoAndExit);
        ::signal(SIGTERM, restoreEchoAndExit);
        ::signal(SIGHUP, restoreEchoAndExit);
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0)
            g_echoOff = 1;
    }
    ~EchoOff() {
        if (g_echoOff)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

std::optional<QString> readLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString text = QString::fromStdString(line);
    std::fill(line.begin(), line.end(), '\0');
    return text;
}

std::optional<QString> askHidden(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const EchoOff quiet;
    return readLine();
}

int fail(const char* message) {
    std::fprintf(stderr, "tarnvik-secrets: %s\n", message);
    return 1;
}

// On standard output when asked for (--help), on standard error after a
// refused line.
void usage(std::FILE* stream) {
    std::fputs("Uso: tarnvik-secrets [--file CAMINHO]\n"
               "     tarnvik-secrets --version | --help\n"
               "Grava a senha do banco de dados e o hash da senha do administrador.\n"
               "Sem terminal, lê as duas senhas da entrada padrão, uma por linha\n"
               "(banco de dados primeiro).\n",
               stream);
}

} // namespace

int main(int argc, char** argv) {
    QString path = tarnvik::defaultSecretsFilePath();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--file" && i + 1 < argc) {
            path = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--version" || arg == "-v") {
            std::printf("tarnvik-secrets %s\n", qPrintable(tarnvik::programVersionAndRelease()));
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }

    QString dbPassword;
    QString adminPassword;
    if (::isatty(STDIN_FILENO)) {
        const auto db = askHidden("Senha do banco de dados (SYSDBA): ");
        const auto admin = askHidden("Senha do administrador: ");
        const auto again = askHidden("Confirme a senha do administrador: ");
        if (!db || !admin || !again)
            return fail("entrada interrompida; nada foi gravado.");
        if (*admin != *again)
            return fail("as senhas do administrador não conferem; nada foi gravado.");
        dbPassword = *db;
        adminPassword = *admin;
    } else {
        const auto db = readLine();
        const auto admin = readLine();
        if (!db || !admin)
            return fail("esperadas duas linhas na entrada (banco de dados, administrador); "
                        "nada foi gravado.");
        dbPassword = *db;
        adminPassword = *admin;
    }
    if (dbPassword.isEmpty())
        return fail("a senha do banco de dados não pode ser vazia; nada foi gravado.");
    if (adminPassword.isEmpty())
        return fail("a senha do administrador não pode ser vazia; nada foi gravado.");

    try {
        tarnvik::writeSecretsFile(path, dbPassword, adminPassword);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::fprintf(stderr, "Senhas gravadas em %s\n", qPrintable(path));
    return 0;
}
