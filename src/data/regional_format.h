#pragma once
// The one place that knows how this terminal writes and reads numbers, dates
// and times. Store PCs run with Brazilian Portuguese settings; the system
// never overrides what the host says, it only falls back to pt_BR when the
// host names no locale at all (C / POSIX).
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

namespace tarnvik {

class RegionalFormat {
  public:
    QChar decimalSeparator{','};
    QChar thousandsSeparator{'.'};
    QChar dateSeparator{'/'};
    QChar timeSeparator{':'};
    // Qt patterns: "dd/MM/yyyy" and "HH:mm:ss" under pt_BR.
    QString shortDateFormat{"dd/MM/yyyy"};
    QString longTimeFormat{"HH:mm:ss"};

    static RegionalFormat brazilian();
    static RegionalFormat fromLocale(const QLocale& locale); // C/POSIX -> brazilian()
    static RegionalFormat fromSystem();                      // LANG / LC_* via QLocale::system()

    // The formats every step uses; fromSystem() until someone calls setCurrent.
    static const RegionalFormat& current();
    static void setCurrent(const RegionalFormat& format);

    // Fixed-point text with exactly `decimals` decimals, rounded half away from
    // zero after the value has been cut to `significantDigits` significant
    // digits (15 for the plain patterns, 12 for the grouped ones), leading "-"
    // when negative, at least one integer digit, thousands grouping on request.
    QString formatFixed(double value, int decimals, bool grouped, int significantDigits = 15) const;

    // Strict read of a decimal number written with this decimal separator:
    // optional surrounding blanks, optional sign, digits with at most one
    // decimal separator, optional exponent. No thousands separators.
    std::optional<double> parseDecimal(const QString& text) const;

    QString formatDate(const QDate& date) const;               // short date
    std::optional<QDate> parseDate(const QString& text) const; // short date, nothing after it
    QString formatTime(const QTime& time) const;               // long time
    QString formatDateTime(const QDateTime& dt) const;         // short date + " " + long time
    // Short date, optionally followed by a space and a time in the long time
    // format; no time means midnight, and so does a time made only of
    // separators (" ::"), which is what a date-only server value becomes
    // once rearranged by position.
    std::optional<QDateTime> parseDateTime(const QString& text) const;
    // The same, as its date and time fields: no local time is made of them.
    struct DateAndTime {
        QDate date;
        QTime time;
    };
    std::optional<DateAndTime> parseDateAndTime(const QString& text) const;
};

} // namespace tarnvik
