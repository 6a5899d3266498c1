#pragma once
// The JSON documents Tarnvik sends and the answers it reads, as one small
// ordered tree. Writing: compact, plain ASCII, members in the order added.
// Reading: numbers keep their text exactly as written, the literal true is
// told from the string "true", and a duplicated name keeps its first value.
#include "data/failure.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarnvik {

// A text that is not the JSON it should be: an answer the agent cannot use.
class JsonError : public FailureError {
  public:
    explicit JsonError(const std::string& message)
        : FailureError(message, FailureKind::BadAnswer) {}
};

class JsonValue {
  public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    JsonValue(); // null
    JsonValue(const JsonValue& other);
    JsonValue& operator=(const JsonValue& other);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();
    static JsonValue null() { return {}; }
    static JsonValue boolean(bool b);
    static JsonValue number(const QString& textAsWritten);
    static JsonValue string(const QString& s);
    static JsonValue array();
    static JsonValue object();

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isBool() const { return m_kind == Kind::Bool; }
    bool isTrueLiteral() const { return m_kind == Kind::Bool && m_bool; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isObject() const { return m_kind == Kind::Object; }

    // The value text: a string's content, a number exactly as written,
    // "true"/"false"/"null", the empty text for an object or an array.
    QString valueText() const;

    // Objects. add() appends (no check for duplicates: the writer never adds
    // one, the reader drops later duplicates itself).
    JsonValue& add(const QString& key, JsonValue value);
    const JsonValue* find(const QString& key) const; // first occurrence or nullptr
    // find() that throws JsonError naming the key when it is missing.
    const JsonValue& member(const QString& key) const;
    const std::vector<std::pair<QString, JsonValue>>& members() const;

    // Arrays.
    JsonValue& append(JsonValue value);
    std::size_t size() const;    // elements of an array, members of an object, 0 otherwise
    void reserve(std::size_t n); // room for n members or elements; no effect on a scalar
    const JsonValue& at(std::size_t index) const;
    const std::vector<JsonValue>& elements() const;

    // Compact ASCII text: every character below 32 or above 127 as \uXXXX
    // (upper-case hex of its UTF-16 code unit, surrogate pairs beyond the BMP)
    // except \b \t \n \f \r; '"', '\\' and '/' get a reverse solidus.
    QByteArray serialize() const;
    QString toJsonText() const { return QString::fromLatin1(serialize()); }

    // Parses UTF-8 text (a leading BOM is skipped). Invalid JSON gives nullopt.
    static std::optional<JsonValue> parse(const QByteArray& utf8);

  private:
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    QString m_text; // number text or string content
    // Members or elements live apart, so a scalar costs 40 bytes: a product
    // list of 20,000 objects with 15 members each is mostly scalars.
    struct Children;
    std::unique_ptr<Children> m_children;
    Children& children();
};

// An answer whose one member holds a long list, read without building the
// list: the rest of the document is a tree (the list member in it an empty
// array), and each element of the list is parsed from the text when asked
// for. A product list as a tree takes several times the answer's size; this
// way the answer's text is held once and one element at a time beside it.
class JsonList {
  public:
    // Parses UTF-8 text as JsonValue::parse does (same rules, nullopt for
    // invalid JSON). `listKey` names the root object's member whose array is
    // indexed rather than built; a list that is not an array stays in the
    // tree as it is. The list's elements are meant to be objects: the first
    // one that is not is the last one indexed.
    static std::optional<JsonList> parse(QByteArray utf8, const QString& listKey);

    // The document, with the list's elements left out.
    const JsonValue& head() const { return m_head; }
    // The list's elements, parsed one at a time. at() keeps the member
    // names it meets for the next element: one thread at a time.
    std::size_t size() const { return m_refs.size(); }
    JsonValue at(std::size_t index) const;

  private:
    struct Ref {
        qsizetype begin = -1; // offset of '{' or '[' in the text; -1 for a scalar
        qsizetype end = 0;    // one past the closing brace, or the scalar's index
    };
    friend class JsonListIndexer;

    QByteArray m_text;
    JsonValue m_head;
    std::vector<Ref> m_refs;
    std::vector<JsonValue> m_scalars;
    std::shared_ptr<class MemberNames> m_names; // the names at() has met
};

} // namespace tarnvik
