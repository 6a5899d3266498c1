#pragma once
// TF_Permissao, the supervisor permission dialog: a password entry that shows
// '#' for every character, checked on Enter against the supervisors of the
// store database. It only shows and wires; the check is
// supervisorPasswordMatches.
#include "agent/supervisor_permission.h"
#include "shell/station.h"
#include "shell/user_dialogs.h"
#include <QDialog>
#include <QPointer>

class QLabel;

namespace tarnvik {

class MaskedLineEdit;

class TF_Permissao : public QDialog {
    Q_OBJECT
  public:
    // `vPermitido` is the flag the caller set to false; it becomes true only
    // when a supervisor's password is typed. Errors of the check are shown
    // through `dialogs` and leave the dialog open.
    TF_Permissao(const Station& station, UserDialogs& dialogs, bool& vPermitido,
                 QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow();
    void checkPassword();

    const Station& m_station;
    UserDialogs& m_dialogs;
    bool& m_vPermitido;
    MaskedLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
};

// The real request: a fresh TF_Permissao shown modally over `owner` for each
// request, destroyed when it closes.
class ModalSupervisorPermission : public SupervisorPermission {
  public:
    ModalSupervisorPermission(const Station& station, UserDialogs& dialogs, QWidget* owner)
        : m_station(station), m_dialogs(dialogs), m_owner(owner) {}
    void request(bool& vPermitido) override;

  private:
    const Station& m_station;
    UserDialogs& m_dialogs;
    QPointer<QWidget> m_owner;
};

} // namespace tarnvik
