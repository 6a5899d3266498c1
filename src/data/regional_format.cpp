/*
 * Turns numbers, dates and times into text and back, by one set of separators and patterns taken
 * from a QLocale or from the defaults of RegionalFormat. One shared set, filled from the system's
 * locale on first use, is handed out by reference and can be replaced. Reading takes its field
 * order from the same date pattern that writing uses. A parser walks a position through the text:
 * helpers move it past what they took, and text left over at the end means refusal. Formatting
 * rounds on decimal digits, not on the double.
 */
#include "data/regional_format.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace tarnvik {

namespace {

// First character of `pattern` that is neither a pattern letter nor a quote:
// the separator the host puts between the fields.
QChar firstSeparator(const QString& pattern, QChar fallback) {
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        // Blanks are passed over too, so a pattern whose fields are parted by blanks alone gets
        // the fallback. "dd/MM/yyyy" gives '/'.
        if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

// Qt's long time patterns end with the time zone ("t"), which a cashier's
// screen never shows; drop it with the blanks in front of it.
QString withoutTimeZone(const QString& pattern) {
    QString out;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // An unquoted 't' is the zone; one inside quotes is literal text and stays. "HH:mm:ss t"
        // becomes "HH:mm:ss".
        if (!quoted && c == QLatin1Char('t')) {
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            continue;
        }
        out.append(c);
    }
    return out.trimmed();
}

// Short dates always carry a four-digit year on the terminals, as the POS
// front end writes them; some locales' short patterns use two.
QString withFullYear(const QString& pattern) {
    // A pattern that already has "yyyy" must leave here, since the replacement below would double
    // each "yy" in it. "d/M/yy" becomes "d/M/yyyy".
    if (pattern.contains(QLatin1String("yyyy")) || !pattern.contains(QLatin1String("yy")))
        return pattern;
    QString out = pattern;
    out.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return out;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Reads 1..maxDigits decimal digits at `pos`.
bool readNumber(const QString& s, qsizetype& pos, int minDigits, int maxDigits, int& value) {
    int count = 0;
    value = 0;
    // isDigit() also accepts the digits of other scripts, for which subtracting '0' would give
    // nonsense, hence the bound at 128.
    while (pos < s.size() && count < maxDigits && s[pos].isDigit() && s[pos].unicode() < 128) {
        value = value * 10 + (s[pos].unicode() - '0');
        ++pos;
        ++count;
    }
    // A further digit refuses the number instead of leaving a rest for the next field: "123" read
    // with at most two digits fails. The position has moved even then, so a caller must give up on
    // failure.
    return count >= minDigits && !(pos < s.size() && s[pos].isDigit());
}

RegionalFormat& storage() {
    // Built at the first call, so a setCurrent() that comes first still reads the system's locale
    // once and then overwrites it.
    static RegionalFormat format = RegionalFormat::fromSystem();
    return format;
}

} // namespace

RegionalFormat RegionalFormat::brazilian() {
    return RegionalFormat{};
}

RegionalFormat RegionalFormat::fromLocale(const QLocale& locale) {
    // The C locale says nothing about the country of the machine, so it gets the built-in
    // defaults.
    if (locale.language() == QLocale::C)
        return brazilian();
    RegionalFormat f;
    // Both separators are held as one QChar; a locale whose text for one is empty or longer leaves
    // that member at its default.
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    if (point.size() == 1)
        f.decimalSeparator = point.at(0);
    if (group.size() == 1)
        f.thousandsSeparator = group.at(0);
    f.shortDateFormat = withFullYear(locale.dateFormat(QLocale::ShortFormat));
    f.longTimeFormat = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    // Taken from the patterns as adjusted above, so both must be set before this: the readers
    // expect exactly the separator that formatDate() and formatTime() write.
    f.dateSeparator = firstSeparator(f.shortDateFormat, QLatin1Char('/'));
    f.timeSeparator = firstSeparator(f.longTimeFormat, QLatin1Char(':'));
    return f;
}

RegionalFormat RegionalFormat::fromSystem() {
    return fromLocale(QLocale::system());
}

const RegionalFormat& RegionalFormat::current() {
    return storage();
}

void RegionalFormat::setCurrent(const RegionalFormat& format) {
    storage() = format;
}

QString RegionalFormat::formatFixed(double value, int decimals, bool grouped,
                                    int significantDigits) const {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    decimals = qBound(0, decimals, 30);
    significantDigits = qBound(1, significantDigits, 17);

    // Cut to the significant digits first, in decimal, so that a FLOAT read
    // as 12.9899997711... is 12.99 before any rounding to the decimals.
    char buf[64];
    // The sign is left out here and put back at the end, once it is known whether anything but
    // zero remains.
    std::snprintf(buf, sizeof buf, "%.*e", significantDigits - 1, std::fabs(value));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;

    // digits d1 d2 d3 ... stand for 0.d1d2d3... x 10^(exponent + 1).
    int intDigits = exponent + 1;
    // How many leading digits survive: those before the decimal point plus the decimals. With
    // seven significant digits, 12.99 gives "1299000" and exponent 1, so two decimals keep 2 + 2 =
    // 4 digits, "1299". It is negative for a value far below the last decimal.
    const long keep = static_cast<long>(intDigits) + decimals;
    std::string kept;
    if (keep >= 0) {
        kept = digits.substr(0, static_cast<size_t>(std::min<long>(keep, long(digits.size()))));
        // Pads with zeros when more places are asked for than there are significant digits.
        kept.resize(static_cast<size_t>(keep), '0');
        // Half rounds away from zero, judged by the first digit dropped. With keep at 0 nothing is
        // kept yet, but the carry below can still make a digit: 0.006 to two decimals becomes
        // 0.01.
        const bool roundUp = keep < long(digits.size()) && digits[static_cast<size_t>(keep)] >= '5';
        if (roundUp) {
            long i = keep - 1;
            for (; i >= 0; --i) {
                if (kept[static_cast<size_t>(i)] == '9') {
                    kept[static_cast<size_t>(i)] = '0';
                } else {
                    ++kept[static_cast<size_t>(i)];
                    break;
                }
            }
            // The carry ran past the first digit, so the number grew by one place: 0.996 to two
            // decimals keeps "99", turns it into "00", then "100" with intDigits 1, which reads
            // 1.00.
            if (i < 0) {
                kept.insert(kept.begin(), '1');
                ++intDigits;
            }
        }
    } else {
        // Every significant digit lies below the last decimal kept.
        kept.assign(static_cast<size_t>(decimals), '0');
        // Such a value is under a tenth of the last unit kept, so rounding cannot bring it back:
        // 0.0004 to two decimals has keep at -1 and comes out as zero.
        intDigits = 0;
    }

    std::string intPart;
    std::string fracPart;
    if (intDigits > 0) {
        intPart = kept.substr(0, static_cast<size_t>(intDigits));
        fracPart = kept.substr(static_cast<size_t>(intDigits));
    } else {
        // The point stands before the first kept digit, so the gap is filled with zeros: 0.05 has
        // intDigits -1, and one zero goes before its "5".
        fracPart = std::string(static_cast<size_t>(-intDigits), '0') + kept;
        fracPart.resize(static_cast<size_t>(decimals), '0');
    }
    const size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);

    // A negative value that rounded away is written without a sign: -0.001 to two decimals is
    // plain zero.
    const bool isZero = intPart == "0" && fracPart.find_first_not_of('0') == std::string::npos;
    QString out;
    if (value < 0 && !isZero)
        out.append(QLatin1Char('-'));
    for (size_t i = 0; i < intPart.size(); ++i) {
        // Counts the digits still to come, so the groups line up from the right: 1234567 is parted
        // before the 2 and before the 5.
        if (grouped && i > 0 && (intPart.size() - i) % 3 == 0)
            out.append(thousandsSeparator);
        out.append(QLatin1Char(intPart[i]));
    }
    if (decimals > 0) {
        out.append(decimalSeparator);
        out.append(QLatin1String(fracPart.data(), qsizetype(fracPart.size())));
    }
    return out;
}

// Thousands separators are not accepted. With ',' as the decimal separator, "1.234,5" stops at the
// '.' and is refused by the check that the whole text was used.
std::optional<double> RegionalFormat::parseDecimal(const QString& text) const {
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n && isBlank(text[pos]))
        ++pos;
    // The same number in C notation, as bytes (a download reads five of
    // these per product).
    std::string plain;
    plain.reserve(std::size_t(n - pos) + 2);
    if (pos < n && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')))
        plain.push_back(char(text[pos++].unicode()));
    int mantissaDigits = 0;
    bool separatorSeen = false;
    for (; pos < n; ++pos) {
        const QChar c = text[pos];
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            plain.push_back(char(c.unicode()));
            ++mantissaDigits;
        } else if (c == decimalSeparator && !separatorSeen) {
            separatorSeen = true;
            plain.push_back('.');
        } else {
            break;
        }
    }
    // Refuses empty text, a lone sign and a lone separator.
    if (mantissaDigits == 0)
        return std::nullopt;
    // A separator with no digits after it is allowed: "12," is read as 12.0.
    if (!plain.empty() && plain.back() == '.')
        plain.push_back('0');
    if (pos < n && (text[pos] == QLatin1Char('e') || text[pos] == QLatin1Char('E'))) {
        plain.push_back('e');
        ++pos;
        if (pos < n && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')))
            plain.push_back(char(text[pos++].unicode()));
        int expDigits = 0;
        while (pos < n && text[pos].unicode() >= '0' && text[pos].unicode() <= '9') {
            plain.push_back(char(text[pos++].unicode()));
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    while (pos < n && isBlank(text[pos]))
        ++pos;
    if (pos != n)
        return std::nullopt;
    // A missing whole part is allowed as well; the zero goes right before the point, after the
    // sign if there is one, so "-,5" becomes "-0.5".
    if (plain.rfind(".", 0) == 0 || plain.rfind("-.", 0) == 0 || plain.rfind("+.", 0) == 0)
        plain.insert(plain.find('.'), 1, '0');
    // from_chars takes no '+'. A number it refuses (beyond the range of a
    // double) goes to the C locale's reader, which used to read them all.
    const char* first = plain.data();
    if (*first == '+')
        ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, plain.data() + plain.size(), v);
    if (ec != std::errc() || end != plain.data() + plain.size()) {
        bool ok = false;
        v = QLocale::c().toDouble(QString::fromLatin1(plain.data(), qsizetype(plain.size())), &ok);
        if (!ok)
            return std::nullopt;
    }
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

QString RegionalFormat::formatDate(const QDate& date) const {
    return date.toString(shortDateFormat);
}

namespace {

// Field order of a short date pattern, e.g. "dd/MM/yyyy" -> "dmy".
QString fieldOrder(const QString& pattern) {
    QString order;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // Letters inside quotes are literal text, such as the 'd' of a quoted "de", and must not
        // count as fields.
        if (quoted)
            continue;
        const QChar field = c == QLatin1Char('d')   ? QLatin1Char('d')
                            : c == QLatin1Char('M') ? QLatin1Char('m')
                            : c == QLatin1Char('y') ? QLatin1Char('y')
                                                    : QChar();
        // Repeated letters collapse into the first one, so "M/d/yyyy" gives "mdy". A pattern that
        // lacks one of the three fields falls back to day, month, year.
        if (!field.isNull() && !order.contains(field))
            order.append(field);
    }
    return order.size() == 3 ? order : QStringLiteral("dmy");
}

bool readDate(const QString& s, qsizetype& pos, const QString& order, QChar separator, QDate& out) {
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= s.size() || s[pos] != separator)
                return false;
            ++pos;
        }
        const QChar field = order[i];
        bool ok = false;
        if (field == QLatin1Char('d'))
            ok = readNumber(s, pos, 1, 2, day);
        else if (field == QLatin1Char('m'))
            ok = readNumber(s, pos, 1, 2, month);
        else
            ok = readNumber(s, pos, 4, 4, year);
        if (!ok)
            return false;
    }
    // The digit counts alone let 31/02 through; QDate knows the calendar and refuses it.
    out = QDate(year, month, day);
    return out.isValid();
}

bool readTime(const QString& s, qsizetype& pos, QChar separator, QTime& out) {
    int hour = 0, minute = 0, second = 0;
    if (!readNumber(s, pos, 1, 2, hour))
        return false;
    if (pos >= s.size() || s[pos] != separator)
        return false;
    ++pos;
    if (!readNumber(s, pos, 1, 2, minute))
        return false;
    // Seconds may be left out, but a separator after the minutes must be followed by them.
    if (pos < s.size() && s[pos] == separator) {
        ++pos;
        if (!readNumber(s, pos, 1, 2, second))
            return false;
    }
    // An AM/PM marker, for hosts whose long time format has one.
    qsizetype look = pos;
    while (look < s.size() && isBlank(s[look]))
        ++look;
    const QString rest = s.mid(look, 2).toUpper();
    const bool am = rest == QLatin1String("AM");
    const bool pm = rest == QLatin1String("PM");
    // The marker must end the text or be followed by a blank. Otherwise the position stays right
    // after the digits, and the caller refuses what is left.
    if ((am || pm) && (look + 2 == s.size() || isBlank(s[look + 2]))) {
        if (hour < 1 || hour > 12)
            return false;
        // Twelve counts as zero on this clock: 12 AM is 0, 12 PM is 12, 1 PM is 13.
        hour = (hour % 12) + (pm ? 12 : 0);
        pos = look + 2;
    }
    out = QTime(hour, minute, second);
    return out.isValid();
}

} // namespace

// Takes a date alone, with blanks around it; a text that goes on with a time is refused.
std::optional<QDate> RegionalFormat::parseDate(const QString& text) const {
    qsizetype pos = 0;
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    QDate date;
    if (!readDate(text, pos, fieldOrder(shortDateFormat), dateSeparator, date))
        return std::nullopt;
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    if (pos != text.size())
        return std::nullopt;
    return date;
}

QString RegionalFormat::formatTime(const QTime& time) const {
    return time.toString(longTimeFormat);
}

QString RegionalFormat::formatDateTime(const QDateTime& dt) const {
    return formatDate(dt.date()) + QLatin1Char(' ') + formatTime(dt.time());
}

std::optional<QDateTime> RegionalFormat::parseDateTime(const QString& text) const {
    const std::optional<DateAndTime> fields = parseDateAndTime(text);
    if (!fields)
        return std::nullopt;
    // The fields are taken as local time. parseDateAndTime() gives them as written, with no time
    // zone applied.
    return QDateTime(fields->date, fields->time);
}

std::optional<RegionalFormat::DateAndTime>
RegionalFormat::parseDateAndTime(const QString& text) const {
    qsizetype pos = 0;
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    QDate date;
    if (!readDate(text, pos, fieldOrder(shortDateFormat), dateSeparator, date))
        return std::nullopt;
    // Stays midnight when the text holds a date alone.
    QTime time(0, 0);
    // A blank must part date and time; with any other character there, the position stays put and
    // the final check refuses the text.
    if (pos < text.size() && isBlank(text[pos])) {
        qsizetype look = pos;
        while (look < text.size() && isBlank(text[look]))
            ++look;
        // A time of bare separators ("15/03/2024 ::", a server date without
        // time rearranged by position) holds no digits: midnight.
        qsizetype rest = look;
        while (rest < text.size() && (text[rest] == timeSeparator || isBlank(text[rest])))
            ++rest;
        if (rest == text.size()) {
            pos = rest;
        } else if (look < text.size()) {
            // readTime() skips no leading blanks, so the position is first moved onto the time
            // itself.
            pos = look;
            if (!readTime(text, pos, timeSeparator, time))
                return std::nullopt;
        }
    }
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    if (pos != text.size())
        return std::nullopt;
    return DateAndTime{date, time};
}

} // namespace tarnvik
