#pragma once
// Every slot and timer handler runs its work through reportHandlerErrors: an
// error that leaves the work is shown in an error box and goes no further,
// so no exception ever crosses a Qt signal, slot or event.
#include "data/error_text.h"
#include "ports/user_dialogs.h"
#include <exception>
#include <functional>
#include <utility>

namespace tarnvik {

inline const QString kHandlerErrorCaption = QStringLiteral("Tarnvik");

template <typename Work> void reportHandlerErrors(UserDialogs& dialogs, Work&& work) noexcept {
    QString message;
    try {
        std::forward<Work>(work)();
        return;
    } catch (...) {
        message = errorText(std::current_exception());
    }
    try {
        dialogs.error(kHandlerErrorCaption, message);
    } catch (...) {
        // Showing the box failed too; there is nobody left to tell.
    }
}

// Where an error goes that escaped every handler on this thread and reached
// the application's last net. Set by a thread that has its own way to show
// one (the engine's, through its published box); empty elsewhere.
using EscapedErrorSink = std::function<void(const QString& message)>;
inline EscapedErrorSink& escapedErrorSink() {
    thread_local EscapedErrorSink sink;
    return sink;
}

} // namespace tarnvik
