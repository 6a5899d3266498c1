#include "data/cp1252.h"

#include <array>

namespace tarnvik::cp1252 {

namespace {

// 0x80..0x9F. The five bytes Windows leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) decode to the C1 control of the same value, as Windows'
// MultiByteToWideChar does, so they survive a round trip.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

char encodeOne(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (size_t i = 0; i < kHighTable.size(); ++i)
        if (kHighTable[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

QByteArray encode(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A character outside the BMP (an emoji, say) is one character,
            // hence one '?', not two.
            ++i;
            out.append('?');
            continue;
        }
        if (QChar::isSurrogate(u)) {
            out.append('?');
            continue;
        }
        out.append(encodeOne(u));
    }
    return out;
}

QString decode(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto byte = static_cast<unsigned char>(b);
        if (byte >= 0x80 && byte < 0xA0)
            out.append(QChar(kHighTable[byte - 0x80]));
        else
            out.append(QChar(char16_t(byte)));
    }
    return out;
}

QString roundTrip(const QString& text) {
    // A text of characters the code page holds as they are (ASCII and
    // U+00A0..U+00FF, most of any answer) comes back unchanged: not copied.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && (u < 0xA0 || u > 0xFF))
            return decode(encode(text));
    }
    return text;
}

} // namespace tarnvik::cp1252
