/*
 * Turns the text of one list element back into a JsonValue in a single forward pass, with one
 * cursor that read() and its helpers move along text the caller owns. read() takes each member's
 * name through readName(), which lets MemberNames::intern() find it by its raw bytes and decode it
 * with readString() only when it is new. The name table outlives the reader and is shared by a
 * list's elements, so later ones seldom decode a name. Interned names also serve as identities:
 * read() tells duplicates by data pointer alone. On nullopt, JsonList::at() gives the same text to
 * the parser.
 */
#include "web/flat_object_reader.h"

#include <cstring>
#include <string>

namespace tarnvik {

namespace {

// Above this many members an object goes to the parser, whose duplicate
// check keeps a set of the names.
constexpr std::size_t kMaxMembers = 32;

// Tests characters, not grammar: "1-2" would pass as one run, so read() relies on the parser's
// earlier check.
bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The returned reference points into m_names and holds only until a new name makes the vector
// grow; read() is done with it before the next member.
template <class Decode>
const QString& MemberNames::intern(const char* raw, qsizetype size, Decode decoded) {
    // Compares the spelling as it stands in the text, escapes included, so a hit needs no
    // decoding.
    auto same = [&](const std::pair<QByteArray, QString>& n) {
        return n.first.size() == size && std::memcmp(n.first.constData(), raw, size_t(size)) == 0;
    };
    if (m_next < m_names.size() && same(m_names[m_next]))
        return m_names[m_next++].second;
    // A member left out or out of order lands here; the guess then resumes after the name found,
    // so one gap costs one search.
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (same(m_names[i])) {
            m_next = i + 1;
            return m_names[i].second;
        }
    QString name;
    if (!decoded(name))
        throw JsonError("list element name cannot be read again");
    // Another spelling of a name already met ("\u0061" for "a") is that name.
    for (const auto& n : m_names)
        if (n.second == name) {
            // Takes over the earlier QString so that both spellings share one data pointer; with
            // equal text in separate buffers, read() would miss the duplicate.
            name = n.second;
            break;
        }
    // The new spelling gets its own entry, with its bytes copied, so it matches directly next time
    // and does not depend on the element's text.
    m_names.emplace_back(QByteArray(raw, size), name);
    m_next = m_names.size();
    return m_names.back().second;
}

void FlatObjectReader::skipBlanks() {
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
        ++m_p;
}

namespace {

// Appends the UTF-8 form of `cp`, as the parser writes an escaped character
// into the string it gives.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        // U+00E9, for example, gives C3 (C0 | 3) and A9 (80 | 29).
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Four hex digits at `p`, or -1.
int hexUnit(const char* p) {
    // The caller makes sure four bytes are there. "00E9" gives 14 * 16 + 9 = 233.
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

} // namespace

// At the opening quote; past the closing one after. The content is made as
// the parser's string and converted the same way, in one piece (Qt's UTF-8
// reader drops a byte-order mark at the start of what it is given, so a
// string converted in parts would lose one that stands after an escape).
bool FlatObjectReader::readString(QString& out) {
    ++m_p;
    const char* start = m_p;
    while (m_p < m_end && *m_p != '"' && *m_p != '\\')
        ++m_p;
    if (m_p >= m_end)
        return false;
    // No escape before the closing quote: the text is converted straight from the input, without
    // the byte buffer.
    if (*m_p == '"') {
        out = QString::fromUtf8(start, m_p - start);
        ++m_p;
        return true;
    }
    std::string bytes(start, std::size_t(m_p - start));
    // Reading *m_p is in range here: the check above covers the first round and the one at the
    // loop's end covers the others.
    while (*m_p != '"') {
        if (*m_p == '\\') {
            if (m_end - m_p < 2)
                return false;
            const char e = m_p[1];
            m_p += 2;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                bytes.push_back(e);
                break;
            case 'b':
                bytes.push_back('\b');
                break;
            case 'f':
                bytes.push_back('\f');
                break;
            case 'n':
                bytes.push_back('\n');
                break;
            case 'r':
                bytes.push_back('\r');
                break;
            case 't':
                bytes.push_back('\t');
                break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                const int unit = hexUnit(m_p);
                if (unit < 0)
                    return false;
                m_p += 4;
                char32_t cp = char32_t(unit);
                // The parser has checked that surrogates come in pairs.
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate needs six more bytes: backslash, u and four digits. A bad
                    // digit makes hexUnit() give -1, which the range test below also refuses.
                    if (m_end - m_p < 6 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    const int low = hexUnit(m_p + 2);
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    m_p += 6;
                    // D83D followed by DE00 gives 10000 + F400 + 200 = 1F600 (hex).
                    cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                }
                appendUtf8(bytes, cp);
                break;
            }
            default:
                return false;
            }
        } else {
            const char* segment = m_p;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\')
                ++m_p;
            bytes.append(segment, std::size_t(m_p - segment));
        }
        if (m_p >= m_end)
            return false;
    }
    ++m_p;
    out = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return true;
}

bool FlatObjectReader::readName(const QString*& name) {
    const char* quote = m_p;
    const char* raw = m_p + 1;
    const char* close = raw;
    // Looks for the closing quote without decoding: a backslash takes the next character with it,
    // so an escaped quote does not end the name.
    while (close < m_end && *close != '"') {
        if (*close == '\\')
            ++close;
        ++close;
    }
    if (close >= m_end)
        return false;
    // The lambda goes back to the opening quote, where readString() must start. It runs only for a
    // new name, so the cursor is set past the closing quote afterwards in either case.
    name = &m_names.intern(raw, close - raw, [&](QString& out) {
        m_p = quote;
        return readString(out);
    });
    m_p = close + 1;
    return true;
}

std::optional<JsonValue> FlatObjectReader::read() {
    skipBlanks();
    if (m_p >= m_end || *m_p != '{')
        return std::nullopt;
    ++m_p;
    // Each element starts guessing from the first name again.
    m_names.m_next = 0;
    JsonValue object = JsonValue::object();
    object.reserve(m_names.m_names.size());
    std::vector<const QChar*> seen; // the names so far, by their shared data
    seen.reserve(m_names.m_names.size());
    skipBlanks();
    if (m_p < m_end && *m_p == '}') {
        ++m_p;
    } else {
        for (;;) {
            skipBlanks();
            if (m_p >= m_end || *m_p != '"')
                return std::nullopt;
            const QString* name = nullptr;
            if (!readName(name))
                return std::nullopt;
            skipBlanks();
            if (m_p >= m_end || *m_p != ':')
                return std::nullopt;
            ++m_p;
            skipBlanks();
            if (m_p >= m_end)
                return std::nullopt;
            JsonValue value;
            const char c = *m_p;
            if (c == '"') {
                QString text;
                if (!readString(text))
                    return std::nullopt;
                value = JsonValue::string(text);
            } else if (c == 't' && m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
                value = JsonValue::boolean(true);
                m_p += 4;
            } else if (c == 'f' && m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
                value = JsonValue::boolean(false);
                m_p += 5;
            } else if (c == 'n' && m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
                // `value` stays as default-constructed for null; only the cursor moves.
                m_p += 4;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                const char* start = m_p;
                // The characters are kept as text, so 12.50 does not become 12.5.
                while (m_p < m_end && isNumberChar(*m_p))
                    ++m_p;
                value = JsonValue::number(QString::fromLatin1(start, m_p - start));
            } else {
                return std::nullopt; // an object or an array inside
            }
            // Pointer comparison is enough because intern() gives equal names the same data.
            const QChar* id = name->constData();
            bool duplicate = false;
            for (const QChar* s : seen)
                duplicate = duplicate || s == id;
            // A repeated name's value has been read over and is dropped: {"a":1,"a":2} keeps 1.
            if (!duplicate) {
                // Only distinct names count: the 32nd is still added, the 33rd sends the whole
                // element to the parser.
                if (seen.size() >= kMaxMembers)
                    return std::nullopt;
                seen.push_back(id);
                object.add(*name, std::move(value));
            }
            skipBlanks();
            if (m_p >= m_end)
                return std::nullopt;
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            if (*m_p != ',')
                return std::nullopt;
            ++m_p;
        }
    }
    skipBlanks();
    // Anything but blanks after the closing brace refuses the element, even though its tree is
    // complete.
    if (m_p != m_end)
        return std::nullopt;
    return object;
}

} // namespace tarnvik
