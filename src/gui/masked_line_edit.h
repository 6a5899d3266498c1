#pragma once
// A password entry that shows every typed character as a chosen mask ('*'
// for the administrator, '#' for the supervisor) whatever the desktop style's
// own password character is. The text itself is never shown or copied out.
#include <QLineEdit>

namespace tarnvik {

class MaskedLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit MaskedLineEdit(QChar mask, QWidget* parent = nullptr) : QLineEdit(parent) {
        setEchoMode(QLineEdit::Password);
        setStyleSheet(QStringLiteral("lineedit-password-character: %1;").arg(mask.unicode()));
        m_mask = mask;
    }
    QChar mask() const { return m_mask; }
    // What the person typed, unchanged.
    QString plainText() const { return text(); }
    // What the screen shows in its place.
    QString shownText() const { return displayText(); }

  private:
    QChar m_mask;
};

} // namespace tarnvik
