#pragma once
#include <QString>
#include <exception>

namespace tarnvik::upload {

// The message an exception carries, as the Progress log shows it.
inline QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace tarnvik::upload
