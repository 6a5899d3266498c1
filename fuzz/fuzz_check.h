#pragma once
// What every fuzz target shares: a failed property stops the run with a
// message (libFuzzer then saves the input as a crash), and the regional
// formats are pinned so a run does not depend on the host's locale.
#include "data/regional_format.h"
#include "web/json_value.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tarnvik::fuzz {

[[noreturn]] inline void fail(const QString& what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what.toLocal8Bit().constData());
    std::abort();
}

inline void check(bool ok, const QString& what) {
    if (!ok)
        fail(what);
}

inline void pinRegionalFormats() {
    RegionalFormat::setCurrent(RegionalFormat::brazilian());
}

// One element of a download's list, given as JSON text, through its row
// reader: the row, or nothing when the text is not JSON or the reader refused
// the element, in which case its message must name `first` (the element's
// place, "produto 1").
template <typename Error, typename Reader>
auto readListElement(const std::uint8_t* data, std::size_t size, Reader read, const QString& first)
    -> std::optional<decltype(read(JsonValue(), 0))> {
    const auto element =
        JsonValue::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!element)
        return std::nullopt;
    try {
        return read(*element, 0);
    } catch (const Error& e) {
        check(e.message().contains(first), "refusal does not name " + first + ": " + e.message());
        return std::nullopt;
    }
}

// Text a Windows-1252 column can hold: what survives the code page's round
// trip, so never a lone surrogate or a character outside the code page.
bool isCodePageText(const QString& text);

} // namespace tarnvik::fuzz
