#pragma once
// How the console writes a database value as SQL text and reads one back:
// the export script, the result grid and its edits all go through here, so a
// value shown in the grid is the value the script would write.
//
// Numbers are written with a decimal point and dates as ISO text whatever the
// regional settings say: the text has to be valid SQL on any machine.
#include <QSqlField>
#include <QString>
#include <QVariant>
#include <optional>

namespace tarnvik::maintenance {

// The column kinds the writer tells apart (from the client's own type code).
enum class ValueKind {
    Integer,    // SMALLINT, INTEGER, BIGINT without scale
    Scaled,     // NUMERIC / DECIMAL: an integer with a decimal scale
    Float,      // FLOAT (single precision)
    Double,     // DOUBLE PRECISION
    Text,       // VARCHAR
    FixedText,  // CHAR: blank-padded by the database, the padding carries nothing
    TextBlob,   // BLOB SUB_TYPE TEXT with a character set
    BinaryBlob, // any other blob: raw bytes
    Date,
    Time,
    Timestamp,
    Other,
};

struct ColumnKind {
    ValueKind kind = ValueKind::Other;
    int scale = 0; // decimals of a Scaled column
};

ColumnKind columnKind(const QSqlField& field);

// The value as the grid shows it and as an edit is typed: no quotes, "." as
// decimal point, dates "yyyy-MM-dd", times "HH:mm:ss" (".zzz" when the
// milliseconds are not zero), blobs of bytes in hexadecimal. A null gives an
// empty text; callers that must tell it apart ask isNull first.
QString plainText(const ColumnKind& column, const QVariant& value);

// The value as an SQL literal: NULL, a number, a quoted text with every quote
// doubled, or x'...' for raw bytes.
QString literal(const ColumnKind& column, const QVariant& value);

// Reads what plainText writes, strictly; nothing when the text is not a value
// of the column's kind (an empty text is nothing for every kind but texts).
std::optional<QVariant> parsePlainText(const ColumnKind& column, const QString& text);

// "name" with every double quote doubled: a catalogue name used as an
// identifier can never end the identifier early.
QString quotedIdentifier(const QString& name);

// A catalogue name as a script writes it: bare where Firebird reads the bare
// word as that very name (an upper-case letter first, then upper-case
// letters, digits, "_" and "$", at most 31 characters, and no reserved word
// of Firebird's), quoted otherwise (lower case, blanks, quotes, other
// characters, a reserved word). Bare names are what other databases' scripts
// take too; MySQL in its default mode reads a double-quoted name as a text.
QString scriptIdentifier(const QString& name);

// A CHAR value without the blanks the database pads it with.
QString withoutTrailingBlanks(const QString& text);

} // namespace tarnvik::maintenance
