// Prints tarnvik.prom as the agent writes it, for promtool: every metric
// present (clock compared, backlog read, a failure noted), or with
// --unknown the first moments of a run (nothing read, nothing acknowledged).
#include "data/version.h"
#include "metrics/metrics_text.h"
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    using namespace tarnvik;
    const QDateTime now = QDateTime::currentDateTime();
    SyncStats s;
    s.version = programVersion();
    s.release = programRelease();
    s.role = QStringLiteral("1");
    s.branchId = QStringLiteral("7");
    s.franchise = QStringLiteral("KOVRA \"Centro\"\\Sul");
    s.startedAt = now.addSecs(-3600);
    if (argc < 2 || std::strcmp(argv[1], "--unknown") != 0) {
        s.receives = true;
        s.backlogKnown = true;
        s.pendingSales = 12;
        s.pendingWithdrawals = 1;
        s.oldestPendingSale = now.addSecs(-754);
        s.lastAcknowledgedSale = now.addSecs(-3);
        s.lastSuccessfulReceive = now.addSecs(-900);
        s.salesAcknowledged = 40;
        s.salesFailed = 2;
        s.recentAcknowledgements.record(now.addSecs(-300), 40);
        s.databaseConnected = true;
        s.lastFailure = FailureKind::HttpStatus;
        s.clockOffsetSeconds = -185;
    }
    std::fputs(renderMetrics(s, now).constData(), stdout);
    return 0;
}
