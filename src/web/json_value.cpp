#include "web/json_value.h"
#include "web/flat_object_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tarnvik {

// ---------------------------------------------------------------- the tree

struct JsonValue::Children {
    std::vector<std::pair<QString, JsonValue>> members;
    std::vector<JsonValue> elements;
};

namespace {
const std::vector<std::pair<QString, JsonValue>> kNoMembers;
const std::vector<JsonValue> kNoElements;
} // namespace

JsonValue::JsonValue(const JsonValue& other)
    : m_kind(other.m_kind), m_bool(other.m_bool), m_text(other.m_text),
      m_children(other.m_children ? std::make_unique<Children>(*other.m_children) : nullptr) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JsonValue::JsonValue() = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

JsonValue::Children& JsonValue::children() {
    if (!m_children)
        m_children = std::make_unique<Children>();
    return *m_children;
}

const std::vector<std::pair<QString, JsonValue>>& JsonValue::members() const {
    return m_children ? m_children->members : kNoMembers;
}

const std::vector<JsonValue>& JsonValue::elements() const {
    return m_children ? m_children->elements : kNoElements;
}

JsonValue JsonValue::boolean(bool b) {
    JsonValue v;
    v.m_kind = Kind::Bool;
    v.m_bool = b;
    return v;
}

JsonValue JsonValue::number(const QString& textAsWritten) {
    JsonValue v;
    v.m_kind = Kind::Number;
    v.m_text = textAsWritten;
    return v;
}

JsonValue JsonValue::string(const QString& s) {
    JsonValue v;
    v.m_kind = Kind::String;
    v.m_text = s;
    return v;
}

JsonValue JsonValue::array() {
    JsonValue v;
    v.m_kind = Kind::Array;
    return v;
}

JsonValue JsonValue::object() {
    JsonValue v;
    v.m_kind = Kind::Object;
    return v;
}

QString JsonValue::valueText() const {
    switch (m_kind) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Bool:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Number:
    case Kind::String:
        return m_text;
    case Kind::Array:
    case Kind::Object:
        break;
    }
    return {};
}

JsonValue& JsonValue::add(const QString& key, JsonValue value) {
    if (m_kind != Kind::Object)
        throw JsonError(QStringLiteral("JSON member \"%1\" added to a value that is not an object")
                            .arg(key)
                            .toStdString());
    auto& members = children().members;
    members.emplace_back(key, std::move(value));
    return members.back().second;
}

const JsonValue* JsonValue::find(const QString& key) const {
    for (const auto& [name, value] : members())
        if (name == key)
            return &value;
    return nullptr;
}

const JsonValue& JsonValue::member(const QString& key) const {
    if (m_kind != Kind::Object)
        throw JsonError(QStringLiteral("JSON member \"%1\" not found: the value is not an object")
                            .arg(key)
                            .toStdString());
    if (const JsonValue* v = find(key))
        return *v;
    throw JsonError(QStringLiteral("JSON member \"%1\" not found").arg(key).toStdString());
}

JsonValue& JsonValue::append(JsonValue value) {
    if (m_kind != Kind::Array)
        throw JsonError("JSON element appended to a value that is not an array");
    auto& elements = children().elements;
    elements.push_back(std::move(value));
    return elements.back();
}

std::size_t JsonValue::size() const {
    switch (m_kind) {
    case Kind::Array:
        return elements().size();
    case Kind::Object:
        return members().size();
    default:
        return 0;
    }
}

void JsonValue::reserve(std::size_t n) {
    if (m_kind == Kind::Array)
        children().elements.reserve(n);
    else if (m_kind == Kind::Object)
        children().members.reserve(n);
}

const JsonValue& JsonValue::at(std::size_t index) const {
    if (m_kind != Kind::Array)
        throw JsonError("JSON element read from a value that is not an array");
    const auto& list = elements();
    if (index >= list.size())
        throw JsonError(QStringLiteral("JSON element %1 not found: the array has %2")
                            .arg(index)
                            .arg(list.size())
                            .toStdString());
    return list[index];
}

// ---------------------------------------------------------------- writing

namespace {

// Plain printable ASCII that goes out as it is.
bool plain(char16_t c) {
    return c >= 32 && c < 127 && c != '"' && c != '\\' && c != '/';
}

void writeString(QByteArray& out, const QString& s) {
    static const char hex[] = "0123456789ABCDEF";
    out.append('"');
    // Most texts are plain ASCII throughout: copied in one go up to the
    // first character that needs more (a document is written at every sale).
    const qsizetype start = out.size();
    const char16_t* text = reinterpret_cast<const char16_t*>(s.constData());
    qsizetype run = 0;
    while (run < s.size() && plain(text[run]))
        ++run;
    out.resize(start + run);
    char* into = out.data() + start;
    for (qsizetype i = 0; i < run; ++i)
        into[i] = char(text[i]);
    // UTF-16 code units: a character beyond the BMP is already a surrogate
    // pair here and comes out as two escapes, as the web service expects.
    for (const QChar qc : QStringView(s).mid(run)) {
        const char16_t c = qc.unicode();
        switch (c) {
        case '"':
            out.append("\\\"");
            continue;
        case '\\':
            out.append("\\\\");
            continue;
        case '/':
            out.append("\\/");
            continue;
        case '\b':
            out.append("\\b");
            continue;
        case '\t':
            out.append("\\t");
            continue;
        case '\n':
            out.append("\\n");
            continue;
        case '\f':
            out.append("\\f");
            continue;
        case '\r':
            out.append("\\r");
            continue;
        default:
            break;
        }
        if (c < 32 || c > 127) {
            const char esc[6] = {
                '\\',        'u', hex[(c >> 12) & 0xF], hex[(c >> 8) & 0xF], hex[(c >> 4) & 0xF],
                hex[c & 0xF]};
            out.append(esc, 6);
        } else {
            out.append(static_cast<char>(c));
        }
    }
    out.append('"');
}

void writeValue(QByteArray& out, const JsonValue& v) {
    switch (v.kind()) {
    case JsonValue::Kind::Null:
        out.append("null");
        return;
    case JsonValue::Kind::Bool:
        out.append(v.isTrueLiteral() ? "true" : "false");
        return;
    case JsonValue::Kind::Number:
        // The text of a number is ASCII by construction (read from JSON or
        // written by our own code); it goes out unchanged so 12.50 stays 12.50.
        out.append(v.valueText().toLatin1());
        return;
    case JsonValue::Kind::String:
        writeString(out, v.valueText());
        return;
    case JsonValue::Kind::Array: {
        out.append('[');
        bool first = true;
        for (const JsonValue& e : v.elements()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, e);
        }
        out.append(']');
        return;
    }
    case JsonValue::Kind::Object: {
        out.append('{');
        bool first = true;
        for (const auto& [key, value] : v.members()) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, key);
            out.append(':');
            writeValue(out, value);
        }
        out.append('}');
        return;
    }
    }
}

} // namespace

QByteArray JsonValue::serialize() const {
    QByteArray out;
    out.reserve(1024);
    writeValue(out, *this);
    return out;
}

// ---------------------------------------------------------------- reading

namespace {

// Deeper documents are refused: the tree is freed recursively, and no answer
// of the web service comes anywhere near this.
constexpr std::size_t kMaxDepth = 512;

// A char iterator that publishes how far the parser has read. nlohmann's SAX
// interface gives the text of floating-point numbers but only the value of
// integers, which loses "-0"; the position lets us cut the integer's text out
// of the input instead.
struct TrackingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** cursor = nullptr;

    reference operator*() const { return *p; }
    TrackingIterator& operator++() {
        ++p;
        *cursor = p;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TrackingIterator& o) const { return p == o.p; }
    bool operator!=(const TrackingIterator& o) const { return p != o.p; }
};

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
  public:
    TreeBuilder(const char* begin, const char* const* cursor) : m_begin(begin), m_cursor(cursor) {}

    std::optional<JsonValue> take() {
        if (!m_done)
            return std::nullopt;
        return std::move(m_root);
    }

    bool null() override { return put(JsonValue::null()); }
    bool boolean(bool val) override { return put(JsonValue::boolean(val)); }
    bool number_integer(number_integer_t) override { return put(JsonValue::number(integerText())); }
    bool number_unsigned(number_unsigned_t) override {
        return put(JsonValue::number(integerText()));
    }
    bool number_float(number_float_t, const string_t& s) override {
        return put(JsonValue::number(QString::fromLatin1(s.data(), qsizetype(s.size()))));
    }
    bool string(string_t& val) override {
        return put(JsonValue::string(QString::fromUtf8(val.data(), qsizetype(val.size()))));
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        // Objects of one list have the same members as a rule: the size of
        // the last one read is the best guess for the next.
        JsonValue o = JsonValue::object();
        o.reserve(m_lastObjectSize);
        return open(std::move(o));
    }
    bool key(string_t& val) override {
        Frame& f = m_stack.back();
        f.key = intern(val);
        f.skip = f.isDuplicate(f.key);
        return true;
    }
    bool end_object() override {
        m_lastObjectSize = std::min<std::size_t>(m_stack.back().value.size(), 64);
        return close();
    }
    bool start_array(std::size_t) override { return open(JsonValue::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  protected:
    struct Frame {
        JsonValue value;
        QString key;
        bool skip = false;
        // Large objects get a set of their names so a hostile answer with
        // many members cannot make duplicate checks quadratic.
        std::unique_ptr<std::unordered_set<const QChar*>> names;

        bool isDuplicate(const QString& k) {
            // Keys are interned, so equal names share their data pointer.
            const QChar* id = k.constData();
            const auto& members = value.members();
            if (!names && members.size() >= 32) {
                names = std::make_unique<std::unordered_set<const QChar*>>();
                for (const auto& m : members)
                    names->insert(m.first.constData());
            }
            if (names)
                return !names->insert(id).second;
            for (const auto& m : members)
                if (m.first.constData() == id)
                    return true;
            return false;
        }
    };

    // The text of the integer token that the parser has just read. The
    // iterator stands one character past the token (the character that ended
    // it), or at the end of the input.
    QString integerText() const {
        const char* end = *m_cursor;
        if (end > m_begin && !isNumberChar(end[-1]))
            --end;
        const char* start = end;
        while (start > m_begin && isNumberChar(start[-1]))
            --start;
        return QString::fromLatin1(start, end - start);
    }

    QString intern(const std::string& k) {
        auto it = m_keys.find(k);
        if (it == m_keys.end())
            it = m_keys.emplace(k, QString::fromUtf8(k.data(), qsizetype(k.size()))).first;
        return it->second;
    }

    bool put(JsonValue v) {
        if (m_stack.empty()) {
            m_root = std::move(v);
            m_done = true;
            return true;
        }
        Frame& f = m_stack.back();
        if (f.value.isArray()) {
            f.value.append(std::move(v));
        } else if (!f.skip) {
            f.value.add(f.key, std::move(v));
            if (f.names)
                f.names->insert(f.key.constData());
        }
        return true;
    }

    bool open(JsonValue container) {
        if (m_stack.size() >= kMaxDepth)
            return false;
        m_stack.push_back(Frame{std::move(container), {}, false, {}});
        return true;
    }

    bool close() {
        JsonValue v = std::move(m_stack.back().value);
        m_stack.pop_back();
        return put(std::move(v));
    }

    const char* m_begin;
    const char* const* m_cursor;
    std::vector<Frame> m_stack;
    std::unordered_map<std::string, QString> m_keys;
    JsonValue m_root;
    bool m_done = false;
    std::size_t m_lastObjectSize = 0;
};

} // namespace

namespace {

// The text to read: past a leading BOM; nothing when it holds a NUL byte
// (none can appear in JSON text, and nlohmann's lexer would take one for the
// end of the input, accepting whatever garbage follows it).
std::optional<std::pair<const char*, const char*>> jsonText(const QByteArray& utf8) {
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    if (utf8.startsWith("\xEF\xBB\xBF"))
        begin += 3;
    if (std::memchr(begin, '\0', std::size_t(end - begin)) != nullptr)
        return std::nullopt;
    return std::make_pair(begin, end);
}

template <class Builder>
bool runParser(const char* begin, const char* end, const char*& cursor, Builder& builder) {
    try {
        return nlohmann::json::sax_parse(TrackingIterator{begin, &cursor},
                                         TrackingIterator{end, &cursor}, &builder,
                                         nlohmann::json::input_format_t::json, true);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

std::optional<JsonValue> JsonValue::parse(const QByteArray& utf8) {
    const auto text = jsonText(utf8);
    if (!text)
        return std::nullopt;
    const char* cursor = text->first;
    TreeBuilder builder(text->first, &cursor);
    if (!runParser(text->first, text->second, cursor, builder))
        return std::nullopt;
    return builder.take();
}

// Builds the tree of a document except for the elements of one array member
// of its root object, of which it notes where each lies in the text.
class JsonListIndexer : public TreeBuilder {
  public:
    JsonListIndexer(const char* begin, const char* const* cursor, const QString& listKey,
                    JsonList& list)
        : TreeBuilder(begin, cursor), m_listKey(listKey), m_list(list) {}

    // Inside an element of the list (or past its end) a value is only read
    // over: the element is made when it is asked for.
    bool null() override {
        return passedOver() || (m_inList ? scalar(JsonValue::null()) : TreeBuilder::null());
    }
    bool boolean(bool val) override {
        return passedOver() ||
               (m_inList ? scalar(JsonValue::boolean(val)) : TreeBuilder::boolean(val));
    }
    bool number_integer(number_integer_t v) override {
        return passedOver() || (m_inList ? scalar(JsonValue::number(integerText()))
                                         : TreeBuilder::number_integer(v));
    }
    bool number_unsigned(number_unsigned_t v) override {
        return passedOver() || (m_inList ? scalar(JsonValue::number(integerText()))
                                         : TreeBuilder::number_unsigned(v));
    }
    bool number_float(number_float_t v, const string_t& s) override {
        return passedOver() ||
               (m_inList
                    ? scalar(JsonValue::number(QString::fromLatin1(s.data(), qsizetype(s.size()))))
                    : TreeBuilder::number_float(v, s));
    }
    bool string(string_t& val) override {
        return passedOver() || (m_inList ? scalar(JsonValue::string(QString::fromUtf8(
                                               val.data(), qsizetype(val.size()))))
                                         : TreeBuilder::string(val));
    }
    bool key(string_t& val) override { return m_inList || TreeBuilder::key(val); }

    bool start_object(std::size_t n) override {
        return m_inList ? enter('{') : TreeBuilder::start_object(n);
    }
    bool end_object() override { return m_inList ? leave('}') : TreeBuilder::end_object(); }
    bool start_array(std::size_t n) override {
        if (m_inList)
            return enter('[');
        // The list itself: the root object's first member of that name.
        if (!m_listSeen && m_stack.size() == 1 && m_stack.back().value.isObject() &&
            !m_stack.back().skip && m_stack.back().key == m_listKey) {
            m_listSeen = true;
            m_inList = true;
            m_nesting = 0;
            return true;
        }
        return TreeBuilder::start_array(n);
    }
    bool end_array() override {
        if (!m_inList)
            return TreeBuilder::end_array();
        if (m_nesting == 0) {
            m_inList = false;
            return put(JsonValue::array());
        }
        return leave(']');
    }

  private:
    bool passedOver() const { return m_inList && (m_nesting > 0 || m_ended); }

    // The lists are lists of objects. The first element that is not one ends
    // the index: it is kept, so that the reader meets it where it stands and
    // refuses it, and nothing after it is noted. A list of bare numbers would
    // otherwise cost a note and a value for every two bytes of the answer.
    bool scalar(JsonValue v) {
        if (m_nesting > 0 || m_ended)
            return true;
        m_list.m_refs.push_back({-1, qsizetype(m_list.m_scalars.size())});
        m_list.m_scalars.push_back(std::move(v));
        m_ended = true;
        return true;
    }
    bool enter(char brace) {
        if (m_nesting++ > 0)
            return m_nesting < qsizetype(kMaxDepth);
        if (m_ended)
            return true;
        // The parser has just read the brace.
        const char* at = *m_cursor - 1;
        if (at < m_begin || *at != brace)
            return false;
        m_list.m_refs.push_back({at - m_begin, 0});
        m_noting = true;
        return true;
    }
    bool leave(char brace) {
        if (--m_nesting > 0 || !m_noting)
            return true;
        m_noting = false;
        const char* after = *m_cursor;
        if (after <= m_begin || after[-1] != brace)
            return false;
        m_list.m_refs.back().end = after - m_begin;
        m_ended = brace == ']';
        return true;
    }

    const QString m_listKey;
    JsonList& m_list;
    bool m_listSeen = false;
    bool m_inList = false;
    bool m_noting = false; // the element being read is noted
    bool m_ended = false;  // an element that is not an object was noted
    qsizetype m_nesting = 0;
};

std::optional<JsonList> JsonList::parse(QByteArray utf8, const QString& listKey) {
    const auto text = jsonText(utf8);
    if (!text)
        return std::nullopt;
    JsonList list;
    const char* cursor = text->first;
    JsonListIndexer indexer(text->first, &cursor, listKey, list);
    if (!runParser(text->first, text->second, cursor, indexer))
        return std::nullopt;
    std::optional<JsonValue> head = indexer.take();
    if (!head)
        return std::nullopt;
    list.m_head = std::move(*head);
    // Offsets count from the start of the text the indexer read.
    const qsizetype skipped = text->first - utf8.constData();
    for (Ref& r : list.m_refs)
        if (r.begin >= 0) {
            r.begin += skipped;
            r.end += skipped;
        }
    list.m_text = std::move(utf8);
    list.m_names = std::make_shared<MemberNames>();
    return list;
}

JsonValue JsonList::at(std::size_t index) const {
    const Ref& r = m_refs.at(index);
    if (r.begin < 0)
        return m_scalars.at(std::size_t(r.end));
    // The element was read once already, as part of the whole text.
    const char* begin = m_text.constData() + r.begin;
    const char* end = m_text.constData() + r.end;
    if (m_names)
        if (std::optional<JsonValue> flat = FlatObjectReader(begin, end, *m_names).read())
            return std::move(*flat);
    std::optional<JsonValue> element =
        JsonValue::parse(QByteArray::fromRawData(begin, end - begin));
    if (!element)
        throw JsonError("list element " + std::to_string(index) + " cannot be read again");
    return std::move(*element);
}

} // namespace tarnvik
