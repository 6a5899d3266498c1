#pragma once
// How the downloads turn the value text of an answer member into what a
// column holds. The franchise sends decimals with a point or a comma and
// dates day/month/year; these rules read them as a terminal with Brazilian
// regional settings does, whatever locale this host runs with.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>

namespace tarnvik::download {

// A value that does not convert, or an answer that is not what the download
// expects. The message is what the Progress log shows after "Erro: ".
class AnswerError : public std::runtime_error {
  public:
    explicit AnswerError(const QString& message);
    QString message() const;
};

// Windows-1252 round trip, then cut to `maxLength` characters.
QString columnText(const QString& valueText, int maxLength);

// Signed 32-bit decimal integer: optional sign and decimal digits only.
std::optional<qint32> integerValue(const QString& valueText);

// Every "." becomes ","; then a decimal number with a decimal comma. The
// result must fit a single-precision column.
std::optional<float> decimalValue(const QString& valueText);

// The text unchanged, read with a decimal comma; 0 when it does not read.
float regionalDecimalOrZero(const QString& valueText);

// The whole text as day/month/year, nothing after it.
std::optional<QDate> regionalDate(const QString& valueText);

// "yyyy-mm-dd hh:nn:ss" by character positions (ConverterDataHora), read as
// day/month/year hours:minutes:seconds; no time digits means midnight. The
// fields as sent, in a UTC date-time: no time zone of this host moves them.
std::optional<QDateTime> serverDateTime(const QString& valueText);

} // namespace tarnvik::download
