/*
 * Overrides the UserDialogs calls around one replaceable parent widget, which may be null at
 * first: runWindow needs this object to construct the window that then becomes its owner.
 */
#pragma once
// The real Qt dialogs behind the UserDialogs seam.
#include "ports/user_dialogs.h"
#include <QPointer>
#include <QWidget>

namespace tarnvik {

class MessageBoxes : public UserDialogs {
  public:
    explicit MessageBoxes(QWidget* owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget* owner) { m_owner = owner; }
    void message(Icon icon, const QString& caption, const QString& text) override;
    Answer question(const QString& caption, const QString& text, Answer defaultAnswer) override;
    // The optional keeps an empty text distinct from no value.
    std::optional<QString> password(const QString& caption, const QString& label,
                                    QChar mask) override;
    std::optional<QString> saveFileName(const QString& caption, const QString& suggested,
                                        const QString& filter) override;
    std::optional<QString> openFileName(const QString& caption, const QString& folder,
                                        const QString& filter) override;

  private:
    QWidget* owner() const;
    // Not owned; QPointer turns null when the widget is destroyed, as in runWindow, where the
    // window goes before this object.
    QPointer<QWidget> m_owner;
};

} // namespace tarnvik
