#pragma once
// Blanks and control characters (everything up to U+0020) taken off both
// ends, as the terminals' own tools trim their settings and the web service's
// answers need it.
#include <QString>
#include <QStringView>

namespace tarnvik {

inline QString trimBlanksAndControls(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && s[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && s[end - 1].unicode() <= 0x20)
        --end;
    return s.mid(begin, end - begin).toString();
}

} // namespace tarnvik
