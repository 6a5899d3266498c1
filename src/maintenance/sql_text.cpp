#include "maintenance/sql_text.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <array>
#include <charconv>
#include <cmath>

namespace tarnvik::maintenance {

namespace {

// The client's type codes (the lowest bit only says "nullable").
enum SqlType {
    kVarying = 448,
    kText = 452,
    kDouble = 480,
    kFloat = 482,
    kLong = 496,
    kShort = 500,
    kTimestamp = 510,
    kBlob = 520,
    kTime = 560,
    kDate = 570,
    kInt64 = 580,
};

// Character set ids of a text blob that hold no text: NONE and OCTETS.
constexpr int kCharsetNone = 0;
constexpr int kCharsetOctets = 1;

// Fixed formats, independent of the system's locale, so that a script reads the same on every
// machine.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
const QString kTimeFormatMs = QStringLiteral("HH:mm:ss.zzz");

// Milliseconds appear only when there are some: "08:30:00", but "08:30:00.250".
QString timeText(const QTime& t) {
    return t.toString(t.msec() != 0 ? kTimeFormatMs : kTimeFormat);
}

// The shortest text that reads back as the same single-precision number.
QString shortestFloat(float value) {
    // to_chars writes no terminating zero, so the length is taken from result.ptr. The float
    // nearest 0.1 gives "0.1", where its widened double would give 0.10000000149011612.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

// Inside quotes every quote is doubled. A line break or another control
// character is written as ascii_char(n) joined to the text around it, so each
// statement stays on one line and the character itself survives tools that
// rewrite line ends.
QString quoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar ch : text) {
        // "a", a line feed and "b" become 'a' || ascii_char(10) || 'b'. A tab is left as it is,
        // since it does not break the line.
        if (ch.unicode() < 32 && ch != QLatin1Char('\t')) {
            out += QStringLiteral("' || ascii_char(%1) || '").arg(ch.unicode());
            continue;
        }
        if (ch == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += ch;
    }
    out += QLatin1Char('\'');
    return out;
}

std::optional<QTime> parseTime(const QString& text) {
    // Each format must match the whole text, so seconds are required: "08:30" fits neither and is
    // refused.
    for (const QString& format : {kTimeFormat, kTimeFormatMs}) {
        const QTime t = QTime::fromString(text, format);
        if (t.isValid())
            return t;
    }
    return std::nullopt;
}

} // namespace

ColumnKind columnKind(const QSqlField& field) {
    // Clears the nullable bit, so that 496 and 497 both count as kLong.
    const int type = field.typeID() & ~1;
    const int precision = field.precision();
    switch (type) {
    case kShort:
    case kLong:
    case kInt64:
        // For the integer types precision() carries the number of decimals: 2 means a NUMERIC with
        // two decimals stored as an integer. Zero means a plain whole number.
        if (precision > 0)
            return {ValueKind::Scaled, precision};
        return {ValueKind::Integer, 0};
    case kFloat:
        return {ValueKind::Float, 0};
    case kDouble:
        return {ValueKind::Double, 0};
    case kVarying:
        return {ValueKind::Text, 0};
    case kText:
        return {ValueKind::FixedText, 0};
    case kBlob:
        // A text blob reports its character set where other columns report
        // their scale.
        if (precision != kCharsetNone && precision != kCharsetOctets)
            return {ValueKind::TextBlob, 0};
        return {ValueKind::BinaryBlob, 0};
    case kDate:
        return {ValueKind::Date, 0};
    case kTime:
        return {ValueKind::Time, 0};
    case kTimestamp:
        return {ValueKind::Timestamp, 0};
    default:
        return {ValueKind::Other, 0};
    }
}

QString withoutTrailingBlanks(const QString& text) {
    // Removes U+0020 only, the blank with which Firebird pads a CHAR column; a trailing tab stays.
    // A text of blanks alone becomes empty.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

QString plainText(const ColumnKind& column, const QVariant& value) {
    // NULL and an empty text both come out empty here, so a caller that must tell them apart has
    // to test the value itself, as literal() does.
    if (value.isNull())
        return {};
    switch (column.kind) {
    case ValueKind::Integer:
        return QString::number(value.toLongLong());
    case ValueKind::Scaled:
        // Keeps trailing zeros, so 12.5 with scale 2 is "12.50", with a dot in any locale.
        return QString::number(value.toDouble(), 'f', column.scale);
    case ValueKind::Float:
        // The single-precision value, not the double the client widened it to.
        return shortestFloat(value.toFloat());
    case ValueKind::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case ValueKind::Text:
        return value.toString();
    case ValueKind::FixedText:
        return withoutTrailingBlanks(value.toString());
    case ValueKind::TextBlob:
        // Text blobs may arrive as raw bytes, which are taken as UTF-8, or already as a string.
        return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                       : value.toString();
    case ValueKind::BinaryBlob:
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    case ValueKind::Date:
        return value.toDate().toString(kDateFormat);
    case ValueKind::Time:
        return timeText(value.toTime());
    case ValueKind::Timestamp: {
        const QDateTime dt = value.toDateTime();
        // Joined by one space, which is where parsePlainText() splits the text again.
        return dt.date().toString(kDateFormat) + QLatin1Char(' ') + timeText(dt.time());
    }
    case ValueKind::Other:
        break;
    }
    return value.toString();
}

QString literal(const ColumnKind& column, const QVariant& value) {
    // Tested first, because further down a NULL would turn into the empty text ''.
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (column.kind) {
    case ValueKind::Integer:
    case ValueKind::Scaled:
    case ValueKind::Float:
    case ValueKind::Double:
        return plainText(column, value);
    case ValueKind::BinaryBlob:
        // The bytes 0A FF become x'0AFF'.
        return QStringLiteral("x'") + plainText(column, value) + QLatin1Char('\'');
    case ValueKind::Other:
        // Booleans have no ValueKind of their own and are recognised by the variant's type; they
        // must be written as bare keywords.
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        break;
    default:
        break;
    }
    // Dates and times are quoted too, and Firebird converts them on assignment. A CHAR value loses
    // its padding here and gets it back from the column.
    return quoted(plainText(column, value));
}

// Returns nullopt when the text does not fit the column. Empty input never means NULL: it is an
// empty text for the text kinds, empty bytes for a binary blob, and refused for numbers, dates and
// times.
std::optional<QVariant> parsePlainText(const ColumnKind& column, const QString& text) {
    const QString t = text.trimmed();
    const QLocale c = QLocale::c();
    bool ok = false;
    switch (column.kind) {
    case ValueKind::Text:
    case ValueKind::FixedText:
    case ValueKind::TextBlob:
    case ValueKind::Other:
        // Returns `text`, not the trimmed `t`: blanks typed around a text belong to the value.
        return QVariant(text);
    case ValueKind::Integer: {
        // A number beyond 64 bits also clears `ok` and is refused rather than wrapped.
        const qlonglong v = c.toLongLong(t, &ok);
        return ok ? std::optional<QVariant>(QVariant(v)) : std::nullopt;
    }
    case ValueKind::Scaled:
    case ValueKind::Float:
    case ValueKind::Double: {
        const double v = c.toDouble(t, &ok);
        if (!ok || !std::isfinite(v))
            return std::nullopt;
        return QVariant(v);
    }
    case ValueKind::BinaryBlob: {
        // Two digits make one byte. "0AF" is refused, because fromHex() would quietly read it as
        // 00 AF.
        if (t.size() % 2 != 0)
            return std::nullopt;
        // fromHex() skips what it does not know instead of failing, so a slip such as "0G" has to
        // be caught before it alters the bytes.
        for (QChar ch : t)
            if (!ch.isDigit() && !QStringLiteral("abcdefABCDEF").contains(ch))
                return std::nullopt;
        return QVariant(QByteArray::fromHex(t.toLatin1()));
    }
    case ValueKind::Date: {
        const QDate d = QDate::fromString(t, kDateFormat);
        return d.isValid() ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    case ValueKind::Time: {
        const std::optional<QTime> tm = parseTime(t);
        return tm ? std::optional<QVariant>(QVariant(*tm)) : std::nullopt;
    }
    case ValueKind::Timestamp: {
        const qsizetype space = t.indexOf(QLatin1Char(' '));
        const QDate d = QDate::fromString(space < 0 ? t : t.left(space), kDateFormat);
        if (!d.isValid())
            return std::nullopt;
        // A date without a time means midnight.
        if (space < 0)
            return QVariant(QDateTime(d, QTime(0, 0)));
        const std::optional<QTime> tm = parseTime(t.mid(space + 1));
        return tm ? std::optional<QVariant>(QVariant(QDateTime(d, *tm))) : std::nullopt;
    }
    }
    return std::nullopt;
}

// A"B becomes "A""B". Quoting also makes case count, so the name must be spelled exactly as the
// database stores it.
QString quotedIdentifier(const QString& name) {
    QString doubled = name;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

namespace {

// Firebird's reserved words (3.0 and 4.0): as a bare column name each is
// read as the word, not as the name.
const QSet<QString>& reservedWords() {
    static const QSet<QString> words = [] {
        const char* const list[] = {"ADD",
                                    "ADMIN",
                                    "ALL",
                                    "ALTER",
                                    "AND",
                                    "ANY",
                                    "AS",
                                    "AT",
                                    "AVG",
                                    "BEGIN",
                                    "BETWEEN",
                                    "BIGINT",
                                    "BINARY",
                                    "BIT_LENGTH",
                                    "BLOB",
                                    "BOOLEAN",
                                    "BOTH",
                                    "BY",
                                    "CASE",
                                    "CAST",
                                    "CHAR",
                                    "CHAR_LENGTH",
                                    "CHARACTER",
                                    "CHARACTER_LENGTH",
                                    "CHECK",
                                    "CLOSE",
                                    "COLLATE",
                                    "COLUMN",
                                    "COMMENT",
                                    "COMMIT",
                                    "CONNECT",
                                    "CONSTRAINT",
                                    "CORR",
                                    "COUNT",
                                    "COVAR_POP",
                                    "COVAR_SAMP",
                                    "CREATE",
                                    "CROSS",
                                    "CURRENT",
                                    "CURRENT_CONNECTION",
                                    "CURRENT_DATE",
                                    "CURRENT_ROLE",
                                    "CURRENT_TIME",
                                    "CURRENT_TIMESTAMP",
                                    "CURRENT_TRANSACTION",
                                    "CURRENT_USER",
                                    "CURSOR",
                                    "DATE",
                                    "DAY",
                                    "DEC",
                                    "DECFLOAT",
                                    "DECIMAL",
                                    "DECLARE",
                                    "DEFAULT",
                                    "DELETE",
                                    "DELETING",
                                    "DETERMINISTIC",
                                    "DISCONNECT",
                                    "DISTINCT",
                                    "DOUBLE",
                                    "DROP",
                                    "ELSE",
                                    "END",
                                    "ESCAPE",
                                    "EXECUTE",
                                    "EXISTS",
                                    "EXTERNAL",
                                    "EXTRACT",
                                    "FALSE",
                                    "FETCH",
                                    "FILTER",
                                    "FLOAT",
                                    "FOR",
                                    "FOREIGN",
                                    "FROM",
                                    "FULL",
                                    "FUNCTION",
                                    "GDSCODE",
                                    "GLOBAL",
                                    "GRANT",
                                    "GROUP",
                                    "HAVING",
                                    "HOUR",
                                    "IN",
                                    "INDEX",
                                    "INNER",
                                    "INSENSITIVE",
                                    "INSERT",
                                    "INSERTING",
                                    "INT",
                                    "INT128",
                                    "INTEGER",
                                    "INTO",
                                    "IS",
                                    "JOIN",
                                    "LATERAL",
                                    "LEADING",
                                    "LEFT",
                                    "LIKE",
                                    "LOCAL",
                                    "LOCALTIME",
                                    "LOCALTIMESTAMP",
                                    "LONG",
                                    "LOWER",
                                    "MAX",
                                    "MERGE",
                                    "MIN",
                                    "MINUTE",
                                    "MONTH",
                                    "NATIONAL",
                                    "NATURAL",
                                    "NCHAR",
                                    "NO",
                                    "NOT",
                                    "NULL",
                                    "NUMERIC",
                                    "OCTET_LENGTH",
                                    "OF",
                                    "OFFSET",
                                    "ON",
                                    "ONLY",
                                    "OPEN",
                                    "OR",
                                    "ORDER",
                                    "OUTER",
                                    "OVER",
                                    "PARAMETER",
                                    "PLAN",
                                    "POSITION",
                                    "POST_EVENT",
                                    "PRECISION",
                                    "PRIMARY",
                                    "PROCEDURE",
                                    "PUBLICATION",
                                    "RDB$DB_KEY",
                                    "RDB$ERROR",
                                    "RDB$GET_CONTEXT",
                                    "RDB$GET_TRANSACTION_CN",
                                    "RDB$RECORD_VERSION",
                                    "RDB$ROLE_IN_USE",
                                    "RDB$SET_CONTEXT",
                                    "RDB$SYSTEM_PRIVILEGE",
                                    "REAL",
                                    "RECORD_VERSION",
                                    "RECREATE",
                                    "RECURSIVE",
                                    "REFERENCES",
                                    "REGR_AVGX",
                                    "REGR_AVGY",
                                    "REGR_COUNT",
                                    "REGR_INTERCEPT",
                                    "REGR_R2",
                                    "REGR_SLOPE",
                                    "REGR_SXX",
                                    "REGR_SXY",
                                    "REGR_SYY",
                                    "RELEASE",
                                    "RESETTING",
                                    "RETURN",
                                    "RETURNING_VALUES",
                                    "RETURNS",
                                    "REVOKE",
                                    "RIGHT",
                                    "ROLLBACK",
                                    "ROW",
                                    "ROW_COUNT",
                                    "ROWS",
                                    "SAVEPOINT",
                                    "SCROLL",
                                    "SECOND",
                                    "SELECT",
                                    "SENSITIVE",
                                    "SET",
                                    "SIMILAR",
                                    "SMALLINT",
                                    "SOME",
                                    "SQLCODE",
                                    "SQLSTATE",
                                    "START",
                                    "STDDEV_POP",
                                    "STDDEV_SAMP",
                                    "SUM",
                                    "TABLE",
                                    "THEN",
                                    "TIME",
                                    "TIMESTAMP",
                                    "TIMEZONE_HOUR",
                                    "TIMEZONE_MINUTE",
                                    "TO",
                                    "TRAILING",
                                    "TRIGGER",
                                    "TRIM",
                                    "TRUE",
                                    "UNBOUNDED",
                                    "UNION",
                                    "UNIQUE",
                                    "UNKNOWN",
                                    "UPDATE",
                                    "UPDATING",
                                    "UPPER",
                                    "USER",
                                    "USING",
                                    "VALUE",
                                    "VALUES",
                                    "VAR_POP",
                                    "VAR_SAMP",
                                    "VARBINARY",
                                    "VARCHAR",
                                    "VARIABLE",
                                    "VARYING",
                                    "VIEW",
                                    "WHEN",
                                    "WHERE",
                                    "WHILE",
                                    "WINDOW",
                                    "WITH",
                                    "WITHOUT",
                                    "YEAR"};
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

} // namespace

QString scriptIdentifier(const QString& name) {
    static const QRegularExpression regular(QStringLiteral("^[A-Z][A-Z0-9_$]{0,30}$"));
    if (regular.match(name).hasMatch() && !reservedWords().contains(name))
        return name;
    return quotedIdentifier(name);
}

} // namespace tarnvik::maintenance
