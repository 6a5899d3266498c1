#pragma once
// The command line, read into a value before anything runs: main looks at
// the value alone, so a word it does not know never starts the agent, and
// `--help` and `--version` are answered before any Qt application (or
// display) exists.
#include <QString>
#include <QStringList>

namespace tarnvik {

struct CommandLine {
    enum class Command {
        Window,   // no command: the agent with its window
        Headless, // --headless
        Check,    // --check
        Status,   // --status [--json]
        Version,  // --version, -v
        Help,     // --help, -h
    };
    Command command = Command::Window;
    bool json = false; // --status --json
    QString dataDir;   // --data-dir PASTA as given; empty when not given
    // Qt's own -platform NAME and -display NAME, for the window alone.
    QStringList qtArguments;
    // Not empty: the line is refused (status 2, with the usage); says why.
    QString error;
};

// `arguments` without the program's name.
CommandLine parseCommandLine(const QStringList& arguments);

// The usage text `--help` prints and a refused line follows.
const char* usageText();

} // namespace tarnvik
