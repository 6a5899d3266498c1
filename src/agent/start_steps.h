#pragma once
#include "agent/agent_context.h"
#include <QDate>
#include <QList>

namespace tarnvik {

// The start steps: settings file, database, computer name, Branch record, role and
// path labels, in one guarded block; a failure is shown in a warning box and
// the countdown is armed in every case. `roleLabel` and `pathLabel` receive
// the texts of Label10 and Label11 (they keep "-------" when not reached).
struct StartResult {
    QString roleLabel = QStringLiteral("-------");
    QString pathLabel = QStringLiteral("-------");
    QString failure; // empty when every step succeeded
};
StartResult runStartSteps(AgentContext& ctx);

// The operator drop-down of "Reenviar Vendas": one entry per operator with
// sales on `date` (an operator missing from operador has an empty name). An
// invalid date lists nobody.
struct OperatorEntry {
    int operadorId = 0;
    QString operadorNome;
};
QList<OperatorEntry> operatorsWithSalesOn(Station& station, const QDate& date);

} // namespace tarnvik
