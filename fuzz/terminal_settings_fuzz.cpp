// configPDV.txt as any bytes: the positional reader must take every file
// without failing, and each value must be what the layout allows: no longer
// than its line's limit, trimmed, and a piece of its own line.
#include "fuzz_check.h"
#include "station/terminal_settings.h"

#include "data/cp1252.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

using namespace tarnvik;
using tarnvik::fuzz::check;

namespace {

struct Limit {
    int line;
    int maxChars;
    QString TerminalSettings::*field;
    const char* name;
};

const Limit kLimits[] = {
    {1, 50, &TerminalSettings::vCONFIG_SERVIDOR, "vCONFIG_SERVIDOR"},
    {2, 50, &TerminalSettings::vCONFIG_BASE, "vCONFIG_BASE"},
    {3, 1, &TerminalSettings::vTERMINAL, "vTERMINAL"},
    {5, 50, &TerminalSettings::vCONFIG_BAL_EAN, "vCONFIG_BAL_EAN"},
    {6, 20, &TerminalSettings::vCONFIG_BAL_PORTA, "vCONFIG_BAL_PORTA"},
    {7, 1, &TerminalSettings::vCONFIG_BAL_MODELO, "vCONFIG_BAL_MODELO"},
    {8, 21, &TerminalSettings::vCONFIG_BAL_BAUD, "vCONFIG_BAL_BAUD"},
    {9, 21, &TerminalSettings::vCONFIG_BAL_CONEXAO, "vCONFIG_BAL_CONEXAO"},
    {10, 21, &TerminalSettings::vCONFIG_BAL_TIMEOUT, "vCONFIG_BAL_TIMEOUT"},
    {12, 200, &TerminalSettings::vBASEUrl, "vBASEUrl"},
    {13, 200, &TerminalSettings::vFranquia, "vFranquia"},
    {14, 30, &TerminalSettings::vTimeOut, "vTimeOut"},
};

// The file's lines as this check cuts them: split at LF, each line's text
// ending at its first CR.
QList<QByteArray> lines(const QByteArray& bytes) {
    QList<QByteArray> out = bytes.split('\n');
    for (QByteArray& line : out) {
        const qsizetype cr = line.indexOf('\r');
        if (cr >= 0)
            line.truncate(cr);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::pinRegionalFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TerminalSettings settings = parseTerminalSettings(bytes);
    const QList<QByteArray> fileLines = lines(bytes);

    for (const Limit& limit : kLimits) {
        const QString& value = settings.*limit.field;
        const QString name = QString::fromLatin1(limit.name);
        check(value.size() <= limit.maxChars, name + " longer than its line allows: " + value);
        if (!value.isEmpty()) {
            check(value.front().unicode() > 0x20 && value.back().unicode() > 0x20,
                  name + " not trimmed: '" + value + "'");
            check(limit.line <= fileLines.size(), name + " filled from a line the file lacks");
            const QString line = cp1252::decode(fileLines[limit.line - 1]);
            check(line.contains(value), name + " is not a piece of its line: '" + value + "'");
        }
    }
    check(settings.vHostName.isEmpty(), "vHostName filled from the file");
    // Reading the same bytes again gives the same settings.
    const TerminalSettings again = parseTerminalSettings(bytes);
    for (const Limit& limit : kLimits)
        check(again.*limit.field == settings.*limit.field,
              QString::fromLatin1(limit.name) + " differs between two reads");
    return 0;
}
