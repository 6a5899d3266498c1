#pragma once
// What a store technician reads on the window: a Portuguese sentence that
// says what to fix, followed by the library's own text.
#include "data/failure.h"
#include "station/station.h"
#include <QString>

namespace tarnvik {

// A failure to open or use the store database, told by its kind.
QString explainDatabaseFailure(const Station& station, const Failure& failure);

// A failure to reach or use the franchise web service, told by its kind.
QString explainServiceFailure(const Station& station, const Failure& failure);

// Settings that keep the uploads from working, in one sentence; empty when
// the settings look usable.
QString settingsProblem(const TerminalSettings& settings);

} // namespace tarnvik
