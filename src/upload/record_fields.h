#pragma once
// Reading the columns of a fetched row the way the upload documents need
// them: found by name in any letter case, NULL turned into the value each
// conversion prescribes, numbers in the terminal's regional format.
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <optional>

namespace tarnvik::upload {

// Position of `column` in `record`, any letter case. Throws JsonError naming
// the column when the row has no such column.
int columnIndex(const QSqlRecord& record, const QString& column);

// The value of `column` (NULL stays a null QVariant). Throws like columnIndex.
QVariant field(const QSqlRecord& record, const QString& column);

// text: the value as text, an integer as decimal digits; NULL -> "".
QString asText(const QVariant& value);

// integer: decimal digits; NULL -> "0". Throws JsonError when the value is
// not an integer.
QString asInteger(const QVariant& value);

// The value as a floating-point number; NULL -> 0. Throws JsonError when the
// value is not a number.
double asFloat(const QVariant& value);

// money "0.00" and quantity "0.000": regional decimal separator, no grouping.
QString asMoney(const QVariant& value);
QString asQuantity(const QVariant& value);

// yyyy-mm-dd; NULL -> 1899-12-30, the zero date.
QString asIsoDate(const QVariant& value);

} // namespace tarnvik::upload
