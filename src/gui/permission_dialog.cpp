#include "gui/permission_dialog.h"
#include "db/db_error.h"
#include "ports/handler_errors.h"
#include "ui_permission_dialog.h"
#include <QKeyEvent>
#include <QScreen>

namespace tarnvik {

TF_Permissao::TF_Permissao(PasswordCheck check, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_check(std::move(check)), m_dialogs(dialogs),
      m_ui(std::make_unique<Ui::TF_Permissao>()) {
    // A close box and nothing else: Designer has no say on window flags.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_ui->setupUi(this);
    m_ui->Edit1->installEventFilter(this);
}

TF_Permissao::~TF_Permissao() = default;

TF_Permissao::PasswordCheck TF_Permissao::checkAt(const AttachmentParameters& where) {
    return [where](const QString& typed) {
        SideAttachment own(where);
        return supervisorPasswordMatches(own.handle(), typed);
    };
}

void TF_Permissao::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TF_Permissao::FormShow() {
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    m_ui->Label2->hide();
    m_ui->Edit1->setFocus();
}

// Enter checks, whatever Shift, Ctrl or Alt say; every other key types.
bool TF_Permissao::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            checkPassword();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_Permissao::checkPassword() {
    if (m_job.busy())
        return; // the first Enter is still being answered
    auto found = std::make_shared<bool>(false);
    m_ui->lblAguarde->show();
    m_ui->Edit1->setReadOnly(true);
    m_job.start(
        QString(),
        [check = m_check, typed = m_ui->Edit1->plainText(),
         found](const maintenance::BackgroundJob::Progress&) { *found = check(typed); },
        [this, found](std::exception_ptr failure) {
            m_ui->lblAguarde->hide();
            m_ui->Edit1->setReadOnly(false);
            reportHandlerErrors(m_dialogs, [&] {
                if (failure)
                    std::rethrow_exception(failure);
                if (*found) {
                    m_granted = true;
                    accept();
                    return;
                }
                // A wrong password is no error: the red line, and the entry
                // keeps its text for the person to correct.
                m_granted = false;
                m_ui->Label2->show();
            });
        });
}

void ModalSupervisorPermission::request(Answer answer) {
    bool granted = false;
    reportHandlerErrors(m_dialogs, [&] {
        // The engine's connection belongs to the engine's thread, which goes
        // on with the uploads meanwhile; each check attaches on its own.
        TF_Permissao dialog(TF_Permissao::checkAt(m_where()), m_dialogs, m_owner);
        dialog.exec();
        granted = dialog.granted();
    });
    answer(granted);
}

} // namespace tarnvik
