/*
 * Turns each request into a modal Qt dialog and returns once the person has closed it. Every
 * method asks owner() for the parent at the moment it opens its dialog, so nested dialogs stack
 * correctly. The calls block in an event loop of their own, so timers and queued slots can run
 * before they return. A dismissed prompt or file dialog comes back as nullopt.
 */
#include "gui/message_boxes.h"
#include "gui/password_prompt.h"
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace tarnvik {

QWidget* MessageBoxes::owner() const {
    // A dialog opened over the console belongs to the console, not to the
    // main window behind it.
    if (QWidget* active = QApplication::activeModalWidget())
        return active;
    // Null once the owner is destroyed or when none was set; the dialog then opens without a
    // parent.
    return m_owner;
}

void MessageBoxes::message(Icon icon, const QString& caption, const QString& text) {
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None:
        qicon = QMessageBox::NoIcon;
        break;
    case Icon::Information:
        qicon = QMessageBox::Information;
        break;
    case Icon::Warning:
        qicon = QMessageBox::Warning;
        break;
    case Icon::Error:
        qicon = QMessageBox::Critical;
        break;
    }
    QMessageBox box(qicon, caption, text, QMessageBox::Ok, owner());
    box.exec();
}

UserDialogs::Answer MessageBoxes::question(const QString& caption, const QString& text,
                                           Answer defaultAnswer) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner());
    box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
    // Escape and the close box count as No even when Yes is the default button.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::optional<QString> MessageBoxes::password(const QString& caption, const QString& label,
                                              QChar mask) {
    PasswordPrompt prompt(caption, label, mask, owner());
    // Cancelling gives nullopt, while OK on an empty entry gives an empty string, so callers can
    // tell the two apart.
    if (prompt.exec() != QDialog::Accepted)
        return std::nullopt;
    return prompt.typed();
}

std::optional<QString> MessageBoxes::saveFileName(const QString& caption, const QString& suggested,
                                                  const QString& filter) {
    const QString path = QFileDialog::getSaveFileName(owner(), caption, suggested, filter);
    // Qt reports a cancelled file dialog as an empty path.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> MessageBoxes::openFileName(const QString& caption, const QString& folder,
                                                  const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(owner(), caption, folder, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace tarnvik
