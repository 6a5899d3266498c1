#include "gui/permission_dialog.h"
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
    reportHandlerErrors(m_dialogs, [this] {
        if (m_check(m_ui->Edit1->plainText())) {
            m_granted = true;
            accept();
            return;
        }
        // A wrong password is no error: the red line, and the entry keeps
        // its text for the person to correct.
        m_granted = false;
        m_ui->Label2->show();
    });
}

void ModalSupervisorPermission::request(Answer answer) {
    bool granted = false;
    reportHandlerErrors(m_dialogs, [&] {
        // A connection of the dialog's own, for as long as it is open: the
        // engine's belongs to the engine's thread, which goes on with the
        // uploads meanwhile.
        Database own;
        own.attach(m_where());
        TF_Permissao dialog(
            [&own](const QString& typed) { return supervisorPasswordMatches(own.handle(), typed); },
            m_dialogs, m_owner);
        dialog.exec();
        granted = dialog.granted();
    });
    answer(granted);
}

} // namespace tarnvik
