#pragma once
// The password prompt behind UserDialogs::password: a caption, a line of
// text, an entry that shows only the mask, OK and Cancel. Its controls live
// in password_prompt.ui; what changes from one prompt to the next is filled
// here.
#include <QDialog>
#include <memory>

namespace Ui {
class PasswordPrompt;
}

namespace tarnvik {

class PasswordPrompt : public QDialog {
    Q_OBJECT
  public:
    PasswordPrompt(const QString& caption, const QString& label, QChar mask,
                   QWidget* parent = nullptr);
    ~PasswordPrompt() override;
    // What the person typed, unchanged.
    QString typed() const;

  private:
    std::unique_ptr<Ui::PasswordPrompt> m_ui;
};

} // namespace tarnvik
