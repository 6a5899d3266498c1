#pragma once
// The names of the few kinds of failure of a call to the franchise service
// a monitoring rule can act on: this PC has no way out, the service does not
// answer, the secure connection was refused, the service answered with an
// error status, or it answered something the agent cannot use. The kind
// itself is a fact the failure carries from where it happened.
#include "metrics/sync_stats.h"
#include <QString>

namespace tarnvik {

// "none", "no_internet", "service_down", "tls", "http_status", "bad_answer".
QString failureKindLabel(FailureKind kind);
FailureKind failureKindFromLabel(const QString& label);

// The same in Portuguese, for the technician.
QString failureKindText(FailureKind kind);

} // namespace tarnvik
