#pragma once
// The real message boxes behind the UserDialogs seam.
#include "app/user_dialogs.h"
#include <QPointer>
#include <QWidget>

namespace tarnvik {

class MessageBoxes : public UserDialogs {
  public:
    explicit MessageBoxes(QWidget* owner = nullptr) : m_owner(owner) {}
    void setOwner(QWidget* owner) { m_owner = owner; }
    void message(Icon icon, const QString& caption, const QString& text) override;

  private:
    QPointer<QWidget> m_owner;
};

} // namespace tarnvik
