// tarnvik-demo-server: a stand-in franchise web service for trying Tarnvik
// on one machine. It acknowledges the sales and withdrawals that a terminal
// uploads, hands out a grocery catalogue and a client list, and shows what
// arrived at http://127.0.0.1:PORT/. Faults can be switched on to watch the
// terminal keep its pending rows until the service really takes them.
#include "demo/demo_service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

const char* const kUsage =
    R"(Usage: tarnvik-demo-server [options]

A demo franchise web service for Tarnvik, listening on 127.0.0.1 only.
Base URL for configPDV.txt (line 12): http://127.0.0.1:PORT/

Options:
  --port N         port to listen on (default 8765; 0 picks a free one)
  --port-file PATH write the port in use to PATH once listening
  --slow MS        wait MS milliseconds before every franchise answer
                   (the terminal's reachability probe gives up after 2000)
  --fail-500 RATE  answer this fraction (0..1) of POSTs with status 500;
                   nothing is stored
  --non-json RATE  answer this fraction of POSTs with an HTML page;
                   nothing is stored
  --drop RATE      store this fraction of POSTs, then close the connection
                   without an answer (a lost acknowledgement: the terminal
                   sends again and gets the same web number)
  --seed N         seed of the fault draws (default 7)
  --quiet          do not print one line per request
  --help           this text

Pages: GET /  (what arrived, refreshes itself)   GET /received.json
)";

// Ends the process with status 2, while a failure once the service is being started ends main with
// status 1. Being [[noreturn]] lets parseRate and parseWhole finish on this call without a return
// value.
[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "tarnvik-demo-server: " << message << "\n\n" << kUsage;
    std::exit(2);
}

// std::stod throws on text without a number and on overflow; both land in the empty catch and fall
// through to usageError. It also stops quietly at the first odd character, so the used count must
// match the length: "0.5x" uses 3 of 4 characters and is refused. "nan" parses but fails the range
// comparisons.
double parseRate(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && value >= 0.0 && value <= 1.0)
            return value;
    } catch (const std::exception&) {
    }
    usageError(option + " needs a fraction between 0 and 1, got \"" + text + "\"");
}

// Works like parseRate, with the upper limit set by the caller. "-1" parses and is refused by the
// range check; "80a" is refused because only 2 of its 3 characters are used.
long parseWhole(const std::string& option, const std::string& text, long max) {
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used);
        if (used == text.size() && value >= 0 && value <= max)
            return value;
    } catch (const std::exception&) {
    }
    usageError(option + " needs a whole number from 0 to " + std::to_string(max) + ", got \"" +
               text + "\"");
}

void writePortFile(const std::string& path, int port) {
    // The port goes to a neighbouring file first and is then renamed, so a script waiting for path
    // does not find a file that is still being written. Staying in the same folder keeps the
    // rename within one file system.
    const std::string partial = path + ".partial";
    {
        // The inner block closes the stream, and so flushes its buffer, before the rename below.
        std::ofstream out(partial, std::ios::trunc);
        out << port << '\n';
        if (!out)
            throw std::runtime_error("cannot write " + partial);
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    tarnvik::demo::FaultOptions faults;
    int port = 8765;
    std::string portFile;
    bool quiet = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current option and advances i, so the loop does not read
        // that value as an option. Call it once per option at most: each call consumes another
        // argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port") {
            port = static_cast<int>(parseWhole(arg, value(), 65535));
        } else if (arg == "--port-file") {
            portFile = value();
        } else if (arg == "--slow") {
            faults.slowMs = static_cast<int>(parseWhole(arg, value(), 600000));
        } else if (arg == "--fail-500") {
            faults.fail500 = parseRate(arg, value());
        } else if (arg == "--non-json") {
            faults.nonJson = parseRate(arg, value());
        } else if (arg == "--drop") {
            faults.drop = parseRate(arg, value());
        } else if (arg == "--seed") {
            // The limit is the largest 32-bit unsigned number, so the cast keeps the seed
            // unchanged.
            faults.seed = static_cast<std::uint32_t>(parseWhole(arg, value(), 4294967295L));
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            usageError("unknown option " + arg);
        }
    }
    // Asked after the loop, once all the options are applied, so their order on the command line
    // does not matter. An empty text means the settings are accepted.
    if (const std::string problem = faults.problem(); !problem.empty())
        usageError(problem);

    // SIGINT and SIGTERM are taken by sigwait below, in this thread only; the
    // server's threads inherit the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the service starts its threads. A thread with these signals unblocked could
    // receive SIGINT with its default action, which ends the process before service.stop() runs.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        tarnvik::demo::DemoService service(faults, !quiet);
        // The port really in use, which differs from the requested one when that is 0; the file
        // and the message below must therefore use bound. Writing the file after start() returns
        // lets its appearance tell a script that the port is known.
        const int bound = service.start(port);
        if (!portFile.empty())
            writePortFile(portFile, bound);
        std::cout << "tarnvik-demo-server: listening on http://127.0.0.1:" << bound << "/"
                  << std::endl;

        int signal = 0;
        // Blocks the main thread until a stop signal comes. One sent since the mask was set stays
        // pending and is taken here at once.
        sigwait(&stopSignals, &signal);
        std::cout << "tarnvik-demo-server: stopping" << std::endl;
        service.stop();
    } catch (const std::exception& e) {
        std::cerr << "tarnvik-demo-server: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
