#pragma once
// A password entry that shows every typed character as a chosen mask ('*'
// for the administrator, '#' for the supervisor) whatever the desktop style's
// own password character is. The text itself is never shown or copied out.
// Forms place it as a promoted QLineEdit and set `maskCharacter` in the form.
#include <QEvent>
#include <QLineEdit>

namespace tarnvik {

class MaskedLineEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QChar maskCharacter READ mask WRITE setMaskCharacter)
  public:
    explicit MaskedLineEdit(QWidget* parent = nullptr) : MaskedLineEdit(QLatin1Char('*'), parent) {}
    explicit MaskedLineEdit(QChar mask, QWidget* parent = nullptr) : QLineEdit(parent) {
        setEchoMode(QLineEdit::Password);
        setMaskCharacter(mask);
    }
    QChar mask() const { return m_mask; }
    // The mask is the style sheet's password character: the entry's own
    // sheet holds nothing else, so fonts and colours belong to the form's.
    // (Not setMask: that is QWidget's shape.)
    void setMaskCharacter(QChar mask) {
        m_mask = mask;
        setStyleSheet(QStringLiteral("lineedit-password-character: %1;").arg(mask.unicode()));
        if (testAttribute(Qt::WA_WState_Polished))
            readPasswordCharacter();
    }
    // What the person typed, unchanged.
    QString plainText() const { return text(); }
    // What the screen shows in its place.
    QString shownText() const { return displayText(); }

  protected:
    // QLineEdit reads its password character when its style changes, not
    // when a style sheet does: a mask set before the entry was polished (as
    // a form sets it, or under a parent's sheet) would otherwise give way to
    // the style's own character. Polishing is the first moment the sheet's
    // rules know the entry's name and parents.
    bool event(QEvent* event) override {
        const bool handled = QLineEdit::event(event);
        if (event->type() == QEvent::Polish)
            readPasswordCharacter();
        return handled;
    }

  private:
    void readPasswordCharacter() {
        QEvent changed(QEvent::StyleChange);
        QLineEdit::changeEvent(&changed);
    }

    QChar m_mask;
};

} // namespace tarnvik
