#pragma once
// TF_Permissao, the supervisor permission dialog: a password entry that shows
// '#' for every character, checked on Enter against the supervisors of the
// store database. Its controls live in permission_dialog.ui; the class only
// wires them. The check is supervisorPasswordMatches, run as a job on an
// attachment of its own, never on the window's thread: while the database
// has not answered, lblAguarde says so and Enter is not taken again, and the
// close box still closes the dialog (the check is left to end by itself).
// Its attach and its read are steps on the engine's clock (shown on the
// window and in the metrics, the read's attachment closed at the watchdog's
// limit); a check that has not answered by that limit is left behind and
// the entry given back. A failed check is said in the dialog itself
// (lblErroBanco), never in a box over it: the dialog stays open, and
// Escape or the close box still closes it.
#include "agent/link_watchdog.h"
#include "agent/supervisor_permission.h"
#include "db/database.h"
#include "maintenance/background_job.h"
#include "ports/user_dialogs.h"
#include <QDialog>
#include <QPointer>
#include <QTimer>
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
    // The check on an attachment of its own to `where`, made for each check,
    // its steps marked on `watch` (none: not marked).
    static PasswordCheck checkAt(const AttachmentParameters& where,
                                 std::shared_ptr<LinkWatch> watch = {});

    // granted() becomes true only when a supervisor's password is typed.
    // A check that fails or has not answered within `giveUpAfterMs` is said
    // in the dialog, which stays open.
    TF_Permissao(PasswordCheck check, QWidget* parent = nullptr,
                 qint64 giveUpAfterMs = LinkWatchdog::kAbortAfterMs);
    ~TF_Permissao() override; // returns at once, a check still running or not
    bool granted() const { return m_granted; }
    // A check waits for the database.
    bool checking() const { return m_job->busy(); }
    // What the last check's failure said in the dialog; empty when none.
    QString failureShown() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormShow();
    void checkPassword();
    void checkEnded();
    void showFailure(const QString& text);
    void giveUp();

    PasswordCheck m_check;
    qint64 m_giveUpAfterMs;
    bool m_granted = false;
    std::unique_ptr<Ui::TF_Permissao> m_ui;
    // Made afresh when a check is given up: the old one is left to end by
    // itself, reporting to nobody.
    std::unique_ptr<maintenance::BackgroundJob> m_job;
    QTimer* m_giveUp;
};

// The real request: a fresh TF_Permissao shown modally over `owner` for each
// request, destroyed when it closes, checking on attachments of its own to
// the database `where` names, their steps on `watch` (a failed one is said
// in the dialog, which stays open).
class ModalSupervisorPermission : public SupervisorPermission {
  public:
    ModalSupervisorPermission(std::function<AttachmentParameters()> where,
                              std::shared_ptr<LinkWatch> watch, UserDialogs& dialogs,
                              QWidget* owner)
        : m_where(std::move(where)), m_watch(std::move(watch)), m_dialogs(dialogs), m_owner(owner) {
    }
    void request(Answer answer) override;

  private:
    std::function<AttachmentParameters()> m_where;
    std::shared_ptr<LinkWatch> m_watch;
    UserDialogs& m_dialogs;
    QPointer<QWidget> m_owner;
};

} // namespace tarnvik
