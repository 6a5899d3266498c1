#pragma once
// Every question or box the logic puts to the person at the screen. The
// window supplies real Qt dialogs; tests supply RecordingDialogs, which
// answer from a queue and fail the test when a question nobody scripted
// arrives, so no test ever waits on a modal dialog.
#include <QString>
#include <optional>

namespace tarnvik {

class UserDialogs {
  public:
    enum class Icon { None, Information, Warning, Error };
    enum class Answer { Yes, No };

    virtual ~UserDialogs() = default;

    // Modal box with an OK button; returns when it is dismissed.
    virtual void message(Icon icon, const QString& caption, const QString& text) = 0;

    // Yes/No question; `defaultAnswer` is the button Enter presses. Closing
    // the box without choosing counts as No.
    virtual Answer question(const QString& caption, const QString& text, Answer defaultAnswer) = 0;

    // A line of text typed with every character shown as `mask`. Nothing when
    // the person cancels.
    virtual std::optional<QString> password(const QString& caption, const QString& label,
                                            QChar mask) = 0;

    // A file to write or to read; `filter` in Qt's form ("Scripts (*.sql)").
    // Nothing when the person cancels.
    virtual std::optional<QString> saveFileName(const QString& caption, const QString& suggested,
                                                const QString& filter) = 0;
    virtual std::optional<QString> openFileName(const QString& caption, const QString& folder,
                                                const QString& filter) = 0;

    void warning(const QString& caption, const QString& text) {
        message(Icon::Warning, caption, text);
    }
    void information(const QString& caption, const QString& text) {
        message(Icon::Information, caption, text);
    }
    void error(const QString& caption, const QString& text) { message(Icon::Error, caption, text); }
};

} // namespace tarnvik
