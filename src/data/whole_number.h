#pragma once
// Strict reading of a whole number as the store database's INTEGER columns
// hold it: an optional sign and decimal digits, nothing else, within signed
// 32 bits. "7.0", "12a", "" and "99999999999" are not whole numbers.
#include <QString>
#include <optional>

namespace tarnvik {

std::optional<qint32> parseInt32(QStringView text);

// The same with blanks around it tolerated, as the settings file and the web
// service's answers carry them.
inline std::optional<qint32> parseTrimmedInt32(QStringView text) {
    return parseInt32(text.trimmed());
}

} // namespace tarnvik
