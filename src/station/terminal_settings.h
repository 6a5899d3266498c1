#pragma once
// configPDV.txt: the terminal's own settings, read once at start. Every value
// is text; the steps that need a number convert it themselves.
#include "db/database.h"
#include <QByteArray>
#include <QList>
#include <QString>

namespace tarnvik {

// Line 3 of configPDV.txt: "0" a client terminal (never uploads, never
// downloads), "1" the store's server terminal (uploads, downloads at the
// countdown's end), anything else, empty included, a server terminal that
// uploads but never downloads on its own.
enum class TerminalRole { Client, ServerWithDownload, ServerWithoutDownload };

struct TerminalSettings {
    QString vCONFIG_SERVIDOR; // line 1: Firebird server host, empty = local attachment
    QString vCONFIG_BASE;     // line 2: database path or alias
    QString vTERMINAL;        // line 3: "0" client, "1" server with download, else server
    QString vCONFIG_BAL_EAN;  // lines 5-10: scale settings, kept but unused
    QString vCONFIG_BAL_PORTA;
    QString vCONFIG_BAL_MODELO;
    QString vCONFIG_BAL_BAUD;
    QString vCONFIG_BAL_CONEXAO;
    QString vCONFIG_BAL_TIMEOUT;
    QString vBASEUrl;  // line 12: base URL, routes are appended directly
    QString vFranquia; // line 13: franchise name
    QString vTimeOut;  // line 14: upload time-out in ms, as text (see uploadTimeoutMs)
    QString vHostName; // the computer name, filled by the start steps

    // Lines whose value runs past what the line holds: the rest was cut off
    // when read (a database path of 60 characters on line 2 opens the wrong
    // file), so the window says which line.
    QList<int> cutLines;

    TerminalRole role() const {
        if (vTERMINAL == QLatin1String("0"))
            return TerminalRole::Client;
        if (vTERMINAL == QLatin1String("1"))
            return TerminalRole::ServerWithDownload;
        return TerminalRole::ServerWithoutDownload;
    }
    bool isClientTerminal() const { return role() == TerminalRole::Client; }
};

inline const QString kSettingsFileName = QStringLiteral("configPDV.txt");

// Positional cut-then-trim of the 14 lines of the file's bytes (Windows-1252,
// lines ending CR LF or LF). Missing lines give empty values.
TerminalSettings parseTerminalSettings(const QByteArray& fileBytes);

// How many characters line `line` (1-based) holds after its label; 0 for a
// line that is not read.
int settingsLineCapacity(int line);

// Line 14 as every call on the upload channel runs with it (sales,
// withdrawals, the re-sends' deletes): its connect time-out, and the longest
// it waits with no byte coming or going. A technician who writes 5000 means
// five seconds, so the value is used as written, held between a floor (a
// store's link may need a second to answer at all) and a ceiling (a silent
// service must not hold the store's uploads for minutes); more digits than a
// number holds, the ceiling. Empty, not a whole number, zero or negative: the
// default, what the sales upload always took for a setting it could not read.
inline constexpr int kUploadTimeoutFloorMs = 1000;
inline constexpr int kUploadTimeoutCeilingMs = 120000;
inline constexpr int kUploadTimeoutDefaultMs = 30000;
int uploadTimeoutMs(const QString& vTimeOut);

// Reads `path` into `settings`. False, with `settings` untouched, when the
// file cannot be opened.
bool readTerminalSettingsFile(const QString& path, TerminalSettings& settings);

// Where the settings put the store database (lines 1 and 2), as whom: what
// the connection attaches to.
inline AttachmentParameters attachmentOf(const TerminalSettings& settings,
                                         const QString& password) {
    return AttachmentParameters{settings.vCONFIG_SERVIDOR, settings.vCONFIG_BASE, password};
}

} // namespace tarnvik
