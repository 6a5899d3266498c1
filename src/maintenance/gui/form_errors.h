#pragma once
// The dialogs' slots run their work through reportFormErrors: an error that
// leaves the work is shown in the error box and goes no further, so no
// exception crosses a Qt signal or slot.
#include "data/error_text.h"
#include "shell/user_dialogs.h"
#include <exception>
#include <utility>

namespace tarnvik::maintenance {

template <typename Work> void reportFormErrors(UserDialogs& dialogs, Work&& work) noexcept {
    QString message;
    try {
        std::forward<Work>(work)();
        return;
    } catch (...) {
        message = errorText(std::current_exception());
    }
    try {
        dialogs.error(QStringLiteral("Tarnvik"), message);
    } catch (...) {
        // Showing the box failed too; nobody is left to tell.
    }
}

} // namespace tarnvik::maintenance
