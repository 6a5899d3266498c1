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

    void request(bool& vPermitido) override {
        ++requests;
        for (;;) {
            const std::optional<QString> typed =
                m_dialogs.password(kPermissionCaption, kPermissionTitle, kPermissionMask);
            if (!typed)
                return; // closed: the flag stays as the caller set it
            if (supervisorPasswordMatches(m_station.database.handle(), *typed)) {
                vPermitido = true;
                return;
            }
            vPermitido = false;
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
