#pragma once
// The JSON documents Tarnvik sends and the answers it reads, as one small
// ordered tree. Writing: compact, plain ASCII, members in the order added.
// Reading: numbers keep their text exactly as written, the literal true is
// told from the string "true", and a duplicated name keeps its first value.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarnvik {

class JsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isString() const { return m_kind == Kind::String; }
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

} // namespace tarnvik
