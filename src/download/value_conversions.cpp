#include "download/value_conversions.h"
#include "data/whole_number.h"

#include "data/cp1252.h"
#include "data/regional_format.h"
#include "host/host_facts.h"

#include <cmath>
#include <limits>

namespace tarnvik::download {

namespace {

// The franchise's numbers and dates are read as on a Brazilian terminal,
// never with this host's own separators.
const RegionalFormat& brazilian() {
    static const RegionalFormat format = RegionalFormat::brazilian();
    return format;
}

std::optional<float> toSingle(std::optional<double> v) {
    if (!v)
        return std::nullopt;
    if (std::fabs(*v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(*v);
}

bool hasDigit(const QString& s) {
    for (QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    return false;
}

} // namespace

AnswerError::AnswerError(const QString& message) : std::runtime_error(message.toStdString()) {}

QString AnswerError::message() const {
    return QString::fromStdString(what());
}

QString columnText(const QString& valueText, int maxLength) {
    return cp1252::roundTrip(valueText).left(maxLength);
}

std::optional<qint32> integerValue(const QString& valueText) {
    return parseInt32(valueText);
}

std::optional<float> decimalValue(const QString& valueText) {
    QString text = valueText;
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return toSingle(brazilian().parseDecimal(text));
}

float regionalDecimalOrZero(const QString& valueText) {
    return toSingle(brazilian().parseDecimal(valueText)).value_or(0.0f);
}

std::optional<QDate> regionalDate(const QString& valueText) {
    return brazilian().parseDate(valueText);
}

std::optional<QDateTime> serverDateTime(const QString& valueText) {
    const QString rearranged = host::ConverterDataHora(valueText);
    // Without time digits the rearranged text ends in " ::", which no time
    // format reads; the date alone then stands for midnight.
    if (!hasDigit(valueText.mid(10))) {
        const auto date = brazilian().parseDate(rearranged.left(10));
        if (!date)
            return std::nullopt;
        return QDateTime(*date, QTime(0, 0), Qt::UTC);
    }
    // Its fields as the server sent them, never made a local time of this
    // host first (that cost a time zone lookup per value).
    const auto fields = brazilian().parseDateAndTime(rearranged);
    if (!fields)
        return std::nullopt;
    return QDateTime(fields->date, fields->time, Qt::UTC);
}

} // namespace tarnvik::download
