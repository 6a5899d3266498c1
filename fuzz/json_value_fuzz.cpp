// The JSON reader as any bytes. Its verdict and its tree are compared with
// nlohmann's own DOM parser, and what it reads must survive writing and
// reading again unchanged:
// - it accepts exactly what nlohmann accepts, except a leading BOM (skipped),
//   NUL bytes and documents nested deeper than it allows (refused);
// - without duplicated names, the tree holds the same kinds, strings, numbers
//   (by value; the text is kept as written) and order as nlohmann's;
// - serialize() of a parsed tree parses back to a tree that serializes to
//   the same text;
// - the list reader of the downloads (JsonList) takes the same documents, and
//   its head and elements are the tree's, element by element, up to and
//   including the first element that is not an object (where it stops).
#include "fuzz_check.h"
#include "web/json_value.h"

#include <QByteArray>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

using namespace tarnvik;
using tarnvik::fuzz::check;
using Dom = nlohmann::ordered_json;

namespace {

constexpr int kDeepest = 512; // containers nested deeper are refused

// Deepest nesting of containers outside strings: enough to tell a document
// refused for its depth from one refused for a fault.
int nestingDepth(const QByteArray& text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// nlohmann keeps the last of two equal names, the reader the first: trees
// are compared only when no object repeats a name.
struct DuplicateWatch {
    std::vector<std::set<std::string>> names;
    bool seen = false;

    bool operator()(int, Dom::parse_event_t event, Dom& parsed) {
        switch (event) {
        case Dom::parse_event_t::object_start:
            names.emplace_back();
            break;
        case Dom::parse_event_t::object_end:
            names.pop_back();
            break;
        case Dom::parse_event_t::key:
            if (!names.back().insert(parsed.get<std::string>()).second)
                seen = true;
            break;
        default:
            break;
        }
        return true;
    }
};

void compareNumber(const JsonValue& mine, const Dom& theirs, const QString& where) {
    // The reader keeps the number's text; read on its own it must give the
    // value nlohmann read at that place.
    const std::string text = mine.valueText().toStdString();
    Dom alone;
    try {
        alone = Dom::parse(text);
    } catch (const Dom::exception&) {
        fuzz::fail(where + ": number text '" + mine.valueText() + "' is not a JSON number");
    }
    check(alone.is_number(), where + ": number text '" + mine.valueText() + "' is not a number");
    check(alone == theirs, where + ": number text '" + mine.valueText() + "' differs from " +
                               QString::fromStdString(theirs.dump()));
}

void compare(const JsonValue& mine, const Dom& theirs, const QString& where) {
    switch (mine.kind()) {
    case JsonValue::Kind::Null:
        check(theirs.is_null(),
              where + ": null where nlohmann has " + QString::fromLatin1(theirs.type_name()));
        return;
    case JsonValue::Kind::Bool:
        check(theirs.is_boolean() && theirs.get<bool>() == mine.isTrueLiteral(),
              where + ": boolean differs");
        return;
    case JsonValue::Kind::Number:
        check(theirs.is_number(),
              where + ": number where nlohmann has " + QString::fromLatin1(theirs.type_name()));
        compareNumber(mine, theirs, where);
        return;
    case JsonValue::Kind::String:
        check(theirs.is_string() &&
                  mine.valueText() == QString::fromStdString(theirs.get<std::string>()),
              where + ": string differs");
        return;
    case JsonValue::Kind::Array:
        check(theirs.is_array() && theirs.size() == mine.size(), where + ": array differs");
        for (std::size_t i = 0; i < mine.size(); ++i)
            compare(mine.at(i), theirs[i], where + "[" + QString::number(i) + "]");
        return;
    case JsonValue::Kind::Object: {
        check(theirs.is_object() && theirs.size() == mine.size(), where + ": object differs");
        auto it = theirs.begin();
        for (const auto& [key, value] : mine.members()) {
            check(QString::fromStdString(it.key()) == key, where + ": member order differs");
            check(mine.find(key) == &value, where + ": find() misses member " + key);
            compare(value, it.value(), where + "." + key);
            ++it;
        }
        return;
    }
    }
}

// The list reader indexes the root object's first member (any other name
// when the root is no object): same verdict as the tree reader, and without
// duplicated names the same document piece by piece.
void compareList(const QByteArray& bytes, const std::optional<JsonValue>& tree, bool compareTrees) {
    QString key = QStringLiteral("produtos");
    if (tree && tree->isObject() && !tree->members().empty())
        key = tree->members().front().first;
    const std::optional<JsonList> list = JsonList::parse(bytes, key);
    check(list.has_value() == tree.has_value(), "the list reader's verdict differs");
    if (!list || !compareTrees)
        return;
    const JsonValue* member = tree->isObject() ? tree->find(key) : nullptr;
    if (!member || !member->isArray()) {
        check(list->size() == 0, "elements listed from a member that is no array");
        check(list->head().serialize() == tree->serialize(), "the head differs from the tree");
        return;
    }
    std::size_t indexed = 0;
    while (indexed < member->size() && member->at(indexed++).isObject()) {
    }
    check(list->size() == indexed, "the list's length differs from the tree's");
    for (std::size_t i = 0; i < list->size(); ++i)
        check(list->at(i).serialize() == member->at(i).serialize(),
              "list element " + QString::number(i) + " differs from the tree's");
    const JsonValue* headMember = list->head().find(key);
    check(headMember && headMember->isArray() && headMember->size() == 0,
          "the list is not an empty array in the head");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<JsonValue> mine = JsonValue::parse(bytes);

    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    DuplicateWatch duplicates;
    Dom theirs;
    bool theyAccept = !text.contains('\0');
    if (theyAccept) {
        try {
            theirs = Dom::parse(text.begin(), text.end(), std::ref(duplicates));
        } catch (const Dom::exception&) {
            theyAccept = false;
        }
    }

    compareList(bytes, mine, !duplicates.seen);
    if (!mine) {
        check(!theyAccept || nestingDepth(text) > kDeepest, "refused a document nlohmann accepts");
        return 0;
    }
    check(theyAccept, "accepted a document nlohmann refuses");
    if (!duplicates.seen)
        compare(*mine, theirs, QStringLiteral("$"));

    const QByteArray written = mine->serialize();
    // Plain ASCII: below 32 and above 127 only as escapes (127 itself is
    // written as it is).
    for (const char c : written)
        check(c >= 0x20 && static_cast<unsigned char>(c) <= 0x7F,
              "serialize() wrote a control character or a byte above 127");
    const std::optional<JsonValue> reread = JsonValue::parse(written);
    check(reread.has_value(),
          "serialize() wrote text the reader refuses: " + QString::fromLatin1(written.left(200)));
    check(reread->serialize() == written, "a written tree does not read back the same");
    return 0;
}
