#pragma once
// The facts the agent publishes about itself: what waits for upload, what
// went, what failed and why, whether the database and the franchise service
// are there, and who this terminal is. The agent's metrics publisher updates
// them from what each upload pass (reconnection attempts included) and
// receive run returned; the metrics file is written from them.
#include "metrics/acknowledgement_rate.h"
#include <QDateTime>
#include <QString>
#include <optional>

namespace tarnvik {

// Why the last failed call to the franchise service failed, as a label value.
enum class FailureKind { None, NoInternet, ServiceDown, Tls, HttpStatus, BadAnswer };

struct SyncStats {
    // Who this terminal is (the info metric).
    QString version;   // the program's (data/version.h)
    QString release;   // the franchise's release number of it
    QString role;      // vTERMINAL as read: "0", "1", "2", ...
    QString branchId;  // the Branch record's ID
    QString franchise; // vFranquia
    QDateTime startedAt = QDateTime::currentDateTime();
    // A server terminal whose branch may receive: the receive run comes by itself.
    bool receives = false;

    // What waits for upload, as last read from the database.
    bool backlogKnown = false;
    int pendingSales = 0;
    int pendingWithdrawals = 0;
    QDateTime oldestPendingSale; // invalid when none is pending

    QDateTime lastAcknowledgedSale;  // invalid until one is acknowledged in this run
    QDateTime lastSuccessfulReceive; // invalid until a receive run succeeds in this run
    quint64 salesAcknowledged = 0;   // since start
    quint64 salesFailed = 0;         // since start
    int consecutiveFailingPasses = 0;
    AcknowledgementRate recentAcknowledgements;

    bool databaseConnected = false;
    // How long the agent has been waiting for the database in one step that
    // has neither answered nor failed (a server PC that hangs); 0 when it is
    // not waiting. The database then counts as not connected.
    qint64 databaseWaitSeconds = 0;
    bool serviceReachable = false;
    FailureKind lastFailure = FailureKind::None;

    // This PC's clock minus the franchise service's (positive: the PC is
    // ahead), from the Date header of the service's last answer.
    std::optional<qint64> clockOffsetSeconds;
};

} // namespace tarnvik
