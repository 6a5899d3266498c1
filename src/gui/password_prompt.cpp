/*
 * Fills the form for one prompt and hands back the typed text; setupUi must run first, since it
 * creates the label and entry set after it.
 */
#include "gui/password_prompt.h"
#include "ui_password_prompt.h"

namespace tarnvik {

PasswordPrompt::PasswordPrompt(const QString& caption, const QString& label, QChar mask,
                               QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::PasswordPrompt>()) {
    m_ui->setupUi(this);
    setWindowTitle(caption);
    m_ui->passwordLabel->setText(label);
    m_ui->passwordEntry->setMaskCharacter(mask);
}

PasswordPrompt::~PasswordPrompt() = default;

QString PasswordPrompt::typed() const {
    return m_ui->passwordEntry->plainText();
}

} // namespace tarnvik
