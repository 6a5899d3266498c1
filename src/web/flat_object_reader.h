#pragma once
// Reading a list element again, by hand, when it is an object of scalars:
// every element of the franchise's client and product lists is. The text was
// checked whole by the parser when the list was indexed (JsonList::parse),
// so only its shape is followed here; anything else (a member holding an
// object or an array, an object of many members) is left to the parser.
// Gives the same tree the parser gives: numbers as written, the literal
// true told from the string "true", a duplicated name keeping its first
// value. Private to web/.
#include "web/json_value.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace tarnvik {

// The names met in a list's elements, each converted once: the elements of
// one list have the same members, in the same order as a rule.
class MemberNames {
  public:
    // The name for `raw` (the text between its quotes); `decoded` makes it
    // when it is new. Equal names share their data.
    template <class Decode> const QString& intern(const char* raw, qsizetype size, Decode decoded);

  private:
    std::vector<std::pair<QByteArray, QString>> m_names;
    std::size_t m_next = 0; // where the next member's name most likely is
    friend class FlatObjectReader;
};

class FlatObjectReader {
  public:
    FlatObjectReader(const char* begin, const char* end, MemberNames& names)
        : m_p(begin), m_end(end), m_names(names) {}
    // nullopt: not an object of scalars, for the parser to read.
    std::optional<JsonValue> read();

  private:
    void skipBlanks();
    bool readString(QString& out);
    bool readName(const QString*& name);

    const char* m_p;
    const char* m_end;
    MemberNames& m_names;
};

} // namespace tarnvik
