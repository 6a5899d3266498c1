#pragma once
// What the two re-send commands ("Reenviar Vendas", "Reenviar Sangrias")
// share: what the person chose on the window, the checks before the
// supervisor is asked, the scheduler held paused for the run, and the
// server-side delete request.
#include "agent/agent_context.h"
#include "agent/supervisor_permission.h"
#include "web/json_value.h"
#include <QDate>
#include <QString>
#include <optional>

namespace tarnvik {

// The date field's text when no date was typed.
inline const QString kEmptyDateText = QStringLiteral("  /  /    ");

inline const QString kAttentionCaption = QStringLiteral("Atenção");

// A re-send asked for while another has not ended.
inline const QString kResendUnderWay =
    QStringLiteral("Aguarde: um reenvio ou envio já está em andamento.");

// What the re-send panel of the window holds when a command starts.
struct ResendRequest {
    QString dateText;              // the date field as shown: dd/mm/yyyy, kEmptyDateText when empty
    QDate date;                    // its date; invalid when the text is not a date
    std::optional<int> operatorId; // the chosen operator's key; none when nobody is listed
    QString operatorName;
};

// The checks both commands make before the supervisor is asked, with their
// boxes: a client terminal, no date typed. True when the command may go on.
bool mayStartResend(AgentContext& ctx, const ResendRequest& request);

// The steps between the supervisor's answer and the work: approval given,
// the branch allowed to send, and the service's settings, whose absence the
// sales re-send explains (`sayMissingSettings`) and the withdrawals one
// passes over in silence. True when the command may go on.
bool resendApproved(AgentContext& ctx, bool granted, bool sayMissingSettings);

// The date field's date; throws with a clear message when its text is not a
// date (a half-typed field).
QDate requireDate(const ResendRequest& request);

// dd/mm/yyyy turned into yyyy-mm-dd by position: characters 7-10, 4-5, 1-2.
QString isoDateByPosition(const QString& dateText);

// Pauses the scheduler for a re-send (both timers off, countdown "Pause")
// and resumes it however the command ends: the countdown armed again at 179
// and the upload timer on, so the periodic upload never stays stopped behind
// a refusal or an error.
class SchedulerHold {
  public:
    explicit SchedulerHold(Scheduler& scheduler);
    ~SchedulerHold();
    SchedulerHold(const SchedulerHold&) = delete;
    SchedulerHold& operator=(const SchedulerHold&) = delete;

  private:
    Scheduler& m_scheduler;
};

// Posts `body` (a JSON object) to the base URL followed by `route` on the
// upload channel, the time-out setting converted strictly first and the call
// bounded by it (see upload/upload_timeout.h), and returns
// the answer's member `member`, whose value is not interpreted. Throws on a
// transport failure, a status of 500 or above, an answer that is not a JSON
// object or that lacks the member.
JsonValue postServerDelete(const Station& station, WebChannel& channel, const QString& route,
                           const JsonValue& body, const QString& member);

} // namespace tarnvik
