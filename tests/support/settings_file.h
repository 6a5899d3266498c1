/*
 * Builds the text of a settings file from plain string fields and writes it to a folder, so a test
 * changes only the values it cares about.
 */
#pragma once
// configPDV.txt as a store's installer writes it: a label of the length the
// reader skips before each value, CR LF line ends.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace tarnvik::test {

struct SettingsFile {
    QString server;
    QString base;
    QString terminal = QStringLiteral("1");
    QString url;
    QString franquia = QStringLiteral("FRQ01");
    QString timeout = QStringLiteral("5000");

    QByteArray bytes() const {
        // Pads or cuts the label to exactly `length` characters: "URL" with 5 becomes "URL" and
        // two spaces, and the value starts at column 5, counted from 0.
        const auto field = [](const char* label, int length, const QString& value) {
            return QString::fromLatin1(label).leftJustified(length, QLatin1Char(' '), true) + value;
        };
        const QStringList lines{field("SERVIDOR", 9, server),
                                field("BASE", 5, base),
                                field("TERMINAL", 10, terminal),
                                QString(),
                                QString(),
                                QString(),
                                QString(),
                                QString(),
                                QString(),
                                QString(),
                                QString(),
                                field("URL", 5, url),
                                field("FRQ", 5, franquia),
                                field("TIMEOUT", 8, timeout)};
        return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
    }

    // Writes `dir`/configPDV.txt; false when it cannot.
    bool writeTo(const QString& dir) const {
        QFile f(QDir(dir).filePath(QStringLiteral("configPDV.txt")));
        return f.open(QIODevice::WriteOnly) && f.write(bytes()) == bytes().size();
    }
};

} // namespace tarnvik::test
