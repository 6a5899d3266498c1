#pragma once
// Message boxes as the logic asks for them. The window supplies the real
// QMessageBox; tests supply a recorder, so no test ever waits on a modal box.
#include <QString>

namespace tarnvik {

class UserDialogs {
  public:
    enum class Icon { None, Information, Warning, Error };
    virtual ~UserDialogs() = default;
    // Modal box with an OK button; returns when it is dismissed.
    virtual void message(Icon icon, const QString& caption, const QString& text) = 0;

    void warning(const QString& caption, const QString& text) {
        message(Icon::Warning, caption, text);
    }
    void information(const QString& caption, const QString& text) {
        message(Icon::Information, caption, text);
    }
    void error(const QString& caption, const QString& text) { message(Icon::Error, caption, text); }
};

} // namespace tarnvik
