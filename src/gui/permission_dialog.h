#pragma once
// TF_Permissao, the supervisor permission dialog: a password entry that shows
// '#' for every character, checked on Enter against the supervisors of the
// store database. Its controls live in permission_dialog.ui; the class only
// wires them. The check is supervisorPasswordMatches, run as a job on an
// attachment of its own, never on the window's thread: while the database
// has not answered, lblAguarde says so and Enter is not taken again, and the
// close box still closes the dialog (the check is left to end by itself).
#include "agent/supervisor_permission.h"
#include "db/database.h"
#include "maintenance/background_job.h"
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
    // Runs on a job's thread, so it owns what it uses (its own attachment).
    using PasswordCheck = std::function<bool(const QString& typed)>;
    // The check on an attachment of its own to `where`, made for each check.
    static PasswordCheck checkAt(const AttachmentParameters& where);

    // granted() becomes true only when a supervisor's password is typed.
    // Errors of the check are shown through `dialogs` and leave the dialog
    // open.
    TF_Permissao(PasswordCheck check, UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TF_Permissao() override; // returns at once, a check still running or not
    bool granted() const { return m_granted; }
    // A check waits for the database.
    bool checking() const { return m_job.busy(); }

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
    maintenance::BackgroundJob m_job;
};

// The real request: a fresh TF_Permissao shown modally over `owner` for each
// request, destroyed when it closes, checking on attachments of its own to
// the database `where` names (a failed one is said in a box, the dialog
// staying open).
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
