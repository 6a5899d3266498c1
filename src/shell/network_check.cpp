#include "shell/network_check.h"

#include "host/connectivity.h"
#include "host/host_facts.h"

namespace tarnvik {

bool checkInternet(const Station& station, ScreenPorts& screen) {
    screen.board.setNetwork(host::localIPAddress(), host::ipAddressType());

    BusyCursor busy(screen);
    // A log that cannot be written is said once; the check goes on.
    QString logFailure;
    const bool reachable = host::IsConnectedToInternet(
        station.settings.vHostName, station.settings.vBASEUrl, station.appDir, &logFailure);
    if (!logFailure.isEmpty())
        screen.board.noteOnce(QStringLiteral("log_internet.txt"), logFailure);
    screen.board.setInternet(reachable);
    return reachable;
}

} // namespace tarnvik
