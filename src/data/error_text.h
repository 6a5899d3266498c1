#pragma once
// The message an error carries, as the Progress log and the boxes show it.
#include <QString>
#include <exception>

namespace tarnvik {

inline QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// For a catch (...) that has to report whatever was thrown.
inline QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Erro desconhecido");
    }
}

} // namespace tarnvik
