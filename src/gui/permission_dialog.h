#pragma once
// TF_Permissao, the supervisor permission dialog: a password entry that shows
// '#' for every character, checked on Enter against the supervisors of the
// store database. Its controls live in permission_dialog.ui; the class only
// wires them. The check is supervisorPasswordMatches, on a connection of the
// dialog's own.
#include "agent/supervisor_permission.h"
#include "db/database.h"
#include "ports/user_dialogs.h"
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

namespace Ui {
class TF_Permissao;
}

namespace tarnvik {

class TF_Permissao : public QDialog {
    Q_OBJECT
  public:
    // True when the typed text is a supervisor's password; throws DbError.
    using PasswordCheck = std::function<bool(const QString& typed)>;
    // granted() becomes true only when a supervisor's password is typed.
    // Errors of the check are shown through `dialogs` and leave the dialog
    // open.
    TF_Permissao(PasswordCheck check, UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TF_Permissao() override;
    bool granted() const { return m_granted; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow();
    void checkPassword();

    PasswordCheck m_check;
    UserDialogs& m_dialogs;
    bool m_granted = false;
    std::unique_ptr<Ui::TF_Permissao> m_ui;
};

// The real request: a fresh TF_Permissao shown modally over `owner` for each
// request, destroyed when it closes, checking on a connection of its own to
// the database `where` names. Answers false when that connection fails (said
// in a box).
class ModalSupervisorPermission : public SupervisorPermission {
  public:
    ModalSupervisorPermission(std::function<AttachmentParameters()> where, UserDialogs& dialogs,
                              QWidget* owner)
        : m_where(std::move(where)), m_dialogs(dialogs), m_owner(owner) {}
    void request(Answer answer) override;

  private:
    std::function<AttachmentParameters()> m_where;
    UserDialogs& m_dialogs;
    QPointer<QWidget> m_owner;
};

} // namespace tarnvik
