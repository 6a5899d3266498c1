#include "gui/permission_dialog.h"
#include "gui/masked_line_edit.h"
#include "maintenance/gui/maintenance_look.h"
#include "shell/handler_errors.h"
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace tarnvik {

namespace {

// Image1: the maintenance forms' background, stretched over the client area.
class BackgroundPicture : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        maintenance::paintMaintenanceBackground(painter, rect());
    }
};

QFont tahoma(int pixels) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

} // namespace

TF_Permissao::TF_Permissao(PasswordCheck check, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), m_check(std::move(check)), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("F_Permissao"));
    setWindowTitle(kPermissionCaption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(505, 231);

    auto* Image1 = new BackgroundPicture(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(rect());

    auto* Label1 = new QLabel(kPermissionTitle, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(0, 38, 505, 40);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(tahoma(29));
    Label1->setStyleSheet(QStringLiteral("color: %1;").arg(maintenance::kNavy.name()));

    Edit1 = new MaskedLineEdit(kPermissionMask, this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(102, 94, 301, 36);
    Edit1->setAlignment(Qt::AlignCenter);
    Edit1->setFont(tahoma(21));
    Edit1->installEventFilter(this);

    Label2 = new QLabel(kSupervisorNotFound, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(0, 144, 505, 40);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setFont(tahoma(29));
    Label2->setStyleSheet(QStringLiteral("color: red;"));
    Label2->hide();

    // The entry is the only control that takes the focus.
    Label1->setFocusPolicy(Qt::NoFocus);
    Label2->setFocusPolicy(Qt::NoFocus);
}

void TF_Permissao::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TF_Permissao::FormShow() {
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    Label2->hide();
    Edit1->setFocus();
}

// Enter checks, whatever Shift, Ctrl or Alt say; every other key types.
bool TF_Permissao::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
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
        if (m_check(Edit1->plainText())) {
            m_granted = true;
            accept();
            return;
        }
        // A wrong password is no error: the red line, and the entry keeps
        // its text for the person to correct.
        m_granted = false;
        Label2->show();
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
