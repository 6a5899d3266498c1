#include "agent/network_check.h"

#include "host/connectivity.h"
#include "host/host_facts.h"

#include <QUrl>

namespace tarnvik {

namespace {

// A service on this very computer needs no way out.
bool onThisComputer(const QString& url) {
    const QString host = QUrl(url).host();
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
           host == QLatin1String("::1");
}

} // namespace

Failure checkInternet(const Station& station, ScreenPorts& screen) {
    screen.board.setNetwork(host::localIPAddress(), host::ipAddressType());

    BusyCursor busy(screen);
    // A log that cannot be written is said once; the check goes on.
    QString logFailure;
    Failure failure;
    const bool reachable =
        host::IsConnectedToInternet(station.settings.vHostName, station.settings.vBASEUrl,
                                    station.filesDir(), &logFailure, &failure);
    if (!logFailure.isEmpty())
        screen.board.noteOnce(QStringLiteral("log_internet.txt"), logFailure);
    if (reachable) {
        screen.board.setInternet(Reach::Ok);
        return {};
    }
    const Reach reach =
        reachOf(failure.kind, host::hasDefaultRoute() || onThisComputer(station.settings.vBASEUrl));
    if (reach == Reach::NoInternet) {
        // Nothing answered and there is no way out: that is what the
        // probe found, for the metrics as for the box.
        failure.kind = FailureKind::NoInternet;
        screen.board.setInternet(reach, QStringLiteral("Sem acesso à internet: ") + failure.text);
        return failure;
    }
    // The technician's first question: is it this shop's line or the
    // franchise's service? Here the line works.
    screen.board.setInternet(Reach::ServiceDown,
                             QStringLiteral("O serviço da franquia não responde em %1: %2")
                                 .arg(station.settings.vBASEUrl, failure.text));
    return failure;
}

} // namespace tarnvik
