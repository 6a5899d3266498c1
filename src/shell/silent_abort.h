#pragma once
// A command that refuses, after its message box if it has one, ends by
// throwing SilentAbort. The application's event dispatch drops it without a
// word; every other exception that leaves a handler is shown in an error box.
#include <exception>

namespace tarnvik {

struct SilentAbort : std::exception {
    const char* what() const noexcept override { return "silent abort"; }
};

} // namespace tarnvik
