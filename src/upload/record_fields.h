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

// Grouped money and quantity: two or three decimals with the regional
// thousands and decimal separators, at most 12 significant digits
// (1.234,50 under Brazilian settings); NULL -> zero.
QString asGroupedMoney(const QVariant& value);
QString asGroupedQuantity(const QVariant& value);

// ANSI text: the value as text passed through the terminals' 8-bit code page
// (a character it cannot hold arrives as '?'); NULL -> "".
QString asAnsiText(const QVariant& value);

// yyyy-mm-dd; NULL -> 1899-12-30, the zero date.
QString asIsoDate(const QVariant& value);

} // namespace tarnvik::upload
