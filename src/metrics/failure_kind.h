#pragma once
// Sorts a failure of a call to the franchise service into the few kinds a
// monitoring rule can act on: this PC has no way out, the service does not
// answer, the secure connection was refused, the service answered with an
// error status, or it answered something the agent cannot use.
#include "metrics/sync_stats.h"
#include <QString>

namespace tarnvik {

// From the failure's text, as the channel and the upload report it.
FailureKind classifyServiceFailure(const QString& raw);

// "none", "no_internet", "service_down", "tls", "http_status", "bad_answer".
QString failureKindLabel(FailureKind kind);
FailureKind failureKindFromLabel(const QString& label);

// The same in Portuguese, for the technician.
QString failureKindText(FailureKind kind);

} // namespace tarnvik
