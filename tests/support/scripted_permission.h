#pragma once
// The supervisor permission request answered from the test's script instead
// of a modal dialog: each attempt takes the next typed text queued on the
// RecordingDialogs (typeNext) and checks it with the same lookup the real
// dialog makes; a miss records the red line and tries the next text; a
// queued cancel (cancelNext) is the close box. An attempt nobody scripted
// fails the test.
#include "agent/supervisor_permission.h"
#include "support/recording_dialogs.h"

namespace tarnvik::test {

class ScriptedPermission : public SupervisorPermission {
  public:
    ScriptedPermission(RecordingDialogs& dialogs, const Station& station)
        : m_dialogs(dialogs), m_station(station) {}

    // Answers before it returns, as a person who types at once would.
    void request(Answer answer) override {
        ++requests;
        for (;;) {
            const std::optional<QString> typed =
                m_dialogs.password(kPermissionCaption, kPermissionTitle, kPermissionMask);
            if (!typed) {
                answer(false); // closed
                return;
            }
            if (supervisorPasswordMatches(m_station.database.handle(), *typed)) {
                answer(true);
                return;
            }
            ++notFound; // "Supervisor não Localizado!!"
        }
    }

    int requests = 0;
    int notFound = 0;

  private:
    RecordingDialogs& m_dialogs;
    const Station& m_station;
};

} // namespace tarnvik::test
