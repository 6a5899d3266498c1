#include "station/terminal_settings.h"

#include "data/cp1252.h"
#include "data/text_trim.h"
#include "data/whole_number.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <optional>

namespace tarnvik {

namespace {

constexpr int kLinesRead = 14;

struct LineRule {
    int line;       // 1-based
    int labelChars; // skipped, never examined
    int maxChars;   // taken after the label, before trimming
    QString TerminalSettings::*field;
};

// The file's layout: each used line is a fixed-length label and a value.
const std::array<LineRule, 12> kRules = {{
    {1, 9, 50, &TerminalSettings::vCONFIG_SERVIDOR},
    {2, 5, 50, &TerminalSettings::vCONFIG_BASE},
    {3, 10, 1, &TerminalSettings::vTERMINAL},
    // line 4 is read and ignored
    {5, 12, 50, &TerminalSettings::vCONFIG_BAL_EAN},
    {6, 14, 20, &TerminalSettings::vCONFIG_BAL_PORTA},
    {7, 16, 1, &TerminalSettings::vCONFIG_BAL_MODELO},
    {8, 14, 21, &TerminalSettings::vCONFIG_BAL_BAUD},
    {9, 16, 21, &TerminalSettings::vCONFIG_BAL_CONEXAO},
    {10, 16, 21, &TerminalSettings::vCONFIG_BAL_TIMEOUT},
    // line 11 is read and ignored
    {12, 5, 200, &TerminalSettings::vBASEUrl},
    {13, 5, 200, &TerminalSettings::vFranquia},
    {14, 8, 30, &TerminalSettings::vTimeOut},
}};

// The first kLinesRead lines; a line ends at LF and its text at the first CR
// or LF. Lines past the end of the file are empty.
std::array<QByteArray, kLinesRead> splitLines(const QByteArray& bytes) {
    std::array<QByteArray, kLinesRead> lines;
    qsizetype pos = 0;
    for (int i = 0; i < kLinesRead && pos < bytes.size(); ++i) {
        qsizetype lf = bytes.indexOf('\n', pos);
        if (lf < 0)
            lf = bytes.size();
        QByteArray line = bytes.mid(pos, lf - pos);
        const qsizetype cr = line.indexOf('\r');
        if (cr >= 0)
            line.truncate(cr);
        lines[static_cast<size_t>(i)] = line;
        pos = lf + 1;
    }
    return lines;
}

} // namespace

TerminalSettings parseTerminalSettings(const QByteArray& fileBytes) {
    const auto lines = splitLines(fileBytes);
    TerminalSettings settings;
    for (const LineRule& rule : kRules) {
        const QString line = cp1252::decode(lines[static_cast<size_t>(rule.line - 1)]);
        settings.*rule.field = trimBlanksAndControls(line.mid(rule.labelChars, rule.maxChars));
        if (!trimBlanksAndControls(line.mid(rule.labelChars + rule.maxChars)).isEmpty())
            settings.cutLines.append(rule.line);
    }
    return settings;
}

int uploadTimeoutMs(const QString& vTimeOut) {
    const std::optional<qint32> ms = parseTrimmedInt32(vTimeOut);
    if (!ms) {
        // Digits past what 32 bits hold still say "as long as you may".
        const QString digits = vTimeOut.trimmed();
        const bool allDigits =
            !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                             [](QChar c) { return c >= u'0' && c <= u'9'; });
        return allDigits ? kUploadTimeoutCeilingMs : kUploadTimeoutDefaultMs;
    }
    if (*ms <= 0)
        return kUploadTimeoutDefaultMs;
    return std::clamp(int(*ms), kUploadTimeoutFloorMs, kUploadTimeoutCeilingMs);
}

int settingsLineCapacity(int line) {
    for (const LineRule& rule : kRules)
        if (rule.line == line)
            return rule.maxChars;
    return 0;
}

bool readTerminalSettingsFile(const QString& path, TerminalSettings& settings) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first lines matter; nothing after them is read.
    QByteArray head;
    for (int i = 0; i < kLinesRead && !file.atEnd(); ++i) {
        const QByteArray line = file.readLine();
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            break;
        head.append(line);
    }
    const TerminalSettings read = parseTerminalSettings(head);
    for (const LineRule& rule : kRules)
        settings.*rule.field = read.*rule.field;
    settings.cutLines = read.cutLines;
    return true;
}

} // namespace tarnvik
