#include "gui/permission_dialog.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "ports/handler_errors.h"
#include "ui_permission_dialog.h"
#include <QKeyEvent>
#include <QScreen>

namespace tarnvik {

TF_Permissao::TF_Permissao(PasswordCheck check, QWidget* parent, qint64 giveUpAfterMs)
    : QDialog(parent), m_check(std::move(check)), m_giveUpAfterMs(giveUpAfterMs),
      m_ui(std::make_unique<Ui::TF_Permissao>()),
      m_job(std::make_unique<maintenance::BackgroundJob>()), m_giveUp(new QTimer(this)) {
    // A close box and nothing else: Designer has no say on window flags.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_ui->setupUi(this);
    m_ui->Edit1->installEventFilter(this);
    m_giveUp->setSingleShot(true);
    connect(m_giveUp, &QTimer::timeout, this, &TF_Permissao::giveUp);
}

TF_Permissao::~TF_Permissao() = default;

TF_Permissao::PasswordCheck TF_Permissao::checkAt(const AttachmentParameters& where,
                                                  std::shared_ptr<LinkWatch> watch) {
    return [where, watch](const QString& typed) {
        SideAttachment own(where, watch);
        const DatabaseStep step = own.step();
        return supervisorPasswordMatches(own.handle(), typed);
    };
}

QString TF_Permissao::failureShown() const {
    return m_ui->lblErroBanco->isHidden() ? QString() : m_ui->lblErroBanco->toolTip();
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
    if (m_job->busy())
        return; // the first Enter is still being answered
    auto found = std::make_shared<bool>(false);
    m_ui->lblErroBanco->hide();
    m_ui->lblAguarde->show();
    m_ui->Edit1->setReadOnly(true);
    m_job->start(
        QString(),
        [check = m_check, typed = m_ui->Edit1->plainText(),
         found](const maintenance::BackgroundJob::Progress&) { *found = check(typed); },
        [this, found](std::exception_ptr failure) {
            checkEnded();
            if (failure) {
                showFailure(QStringLiteral("Erro no banco de dados: ") + errorText(failure));
                return;
            }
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
    m_giveUp->start(int(m_giveUpAfterMs));
}

void TF_Permissao::checkEnded() {
    m_giveUp->stop();
    m_ui->lblAguarde->hide();
    m_ui->Edit1->setReadOnly(false);
}

// In the dialog, under the entry: a box over it would take the Escape and
// the Enter meant for the dialog. The whole text is the line's tool tip.
void TF_Permissao::showFailure(const QString& text) {
    QLabel* line = m_ui->lblErroBanco;
    line->setToolTip(text);
    line->setText(line->fontMetrics().elidedText(text, Qt::ElideRight, line->width() - 8));
    line->show();
}

// The database has not answered by the watchdog's limit (an attach it could
// not close): the check is left to end by itself and the entry given back.
void TF_Permissao::giveUp() {
    if (!m_job->busy())
        return;
    m_job = std::make_unique<maintenance::BackgroundJob>();
    checkEnded();
    showFailure(QStringLiteral("O banco de dados não respondeu em %1 s: tente de novo")
                    .arg(m_giveUpAfterMs / 1000));
}

void ModalSupervisorPermission::request(Answer answer) {
    bool granted = false;
    reportHandlerErrors(m_dialogs, [&] {
        // The engine's connection belongs to the engine's thread, which goes
        // on with the uploads meanwhile; each check attaches on its own.
        TF_Permissao dialog(TF_Permissao::checkAt(m_where(), m_watch), m_owner);
        dialog.exec();
        granted = dialog.granted();
    });
    answer(granted);
}

} // namespace tarnvik
