// configPDV.txt: values cut by position after fixed-length labels, then
// trimmed; 14 lines, Windows-1252.
#include "station/terminal_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using tarnvik::TerminalSettings;

namespace {

// A well-formed file, one entry per line; every label has the length the
// reader skips.
QList<QByteArray> standardLines() {
    return {
        "SERVIDOR=127.0.0.1",            // 9-char label
        "BASE=/var/pdv/DADOS.FDB",       // 5
        "TERMINAL =1",                   // 10
        "[BALANCA]",                     // ignored
        "BALANCA_EAN=2",                 // 12
        "BALANCA_PORTA=COM1",            // 14
        "BALANCA_MODELO =3",             // 16
        "BALANCA_BAUD= 9600",            // 14
        "BALANCA_CONEXAO=SERIAL",        // 16
        "BALANCA_TIMEOUT=3000",          // 16
        "[WEB]",                         // ignored
        "URL =http://franquia.example/", // 5
        "FRQ =Franquia Sul",             // 5
        "TIMEOUT=15000",                 // 8
    };
}

// Ends every line with eol, the last one included. A test for an unterminated last line has to
// append that line itself.
QByteArray fileOf(const QList<QByteArray>& lines, const QByteArray& eol = "\r\n") {
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + eol;
    return out;
}

// lineNo counts from 1, as cutLines does, and must lie between 1 and 14, since the index is not
// checked here.
QByteArray withLine(int lineNo, const QByteArray& text) {
    QList<QByteArray> lines = standardLines();
    lines[lineNo - 1] = text;
    return fileOf(lines);
}

// Lets a data row name a field as text and the test reach it through a pointer to member.
// vHostName is left out because it does not come from the file, so the loops over this map cover
// only the values read from it.
const std::map<QString, QString TerminalSettings::*>& fields() {
    static const std::map<QString, QString TerminalSettings::*> map = {
        {"vCONFIG_SERVIDOR", &TerminalSettings::vCONFIG_SERVIDOR},
        {"vCONFIG_BASE", &TerminalSettings::vCONFIG_BASE},
        {"vTERMINAL", &TerminalSettings::vTERMINAL},
        {"vCONFIG_BAL_EAN", &TerminalSettings::vCONFIG_BAL_EAN},
        {"vCONFIG_BAL_PORTA", &TerminalSettings::vCONFIG_BAL_PORTA},
        {"vCONFIG_BAL_MODELO", &TerminalSettings::vCONFIG_BAL_MODELO},
        {"vCONFIG_BAL_BAUD", &TerminalSettings::vCONFIG_BAL_BAUD},
        {"vCONFIG_BAL_CONEXAO", &TerminalSettings::vCONFIG_BAL_CONEXAO},
        {"vCONFIG_BAL_TIMEOUT", &TerminalSettings::vCONFIG_BAL_TIMEOUT},
        {"vBASEUrl", &TerminalSettings::vBASEUrl},
        {"vFranquia", &TerminalSettings::vFranquia},
        {"vTimeOut", &TerminalSettings::vTimeOut},
    };
    return map;
}

// Opened without the Text flag, so line ends and Windows-1252 bytes reach the disk unchanged.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Most tests pass bytes straight to parseTerminalSettings; readTerminalSettingsFile is used where
// opening a file matters. The rows usually start from standardLines() and change one line, so a
// difference in the result can be traced to that line.
class TerminalSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void standardFile_data() {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
    }

    void standardFile() {
        QFETCH(QByteArray, eol);
        // Line 15 and beyond are never read.
        QList<QByteArray> lines = standardLines();
        lines << "SERVIDOR=other"
              << "BASE=other";
        const TerminalSettings s = tarnvik::parseTerminalSettings(fileOf(lines, eol));
        QCOMPARE(s.vCONFIG_SERVIDOR, QString("127.0.0.1"));
        QCOMPARE(s.vCONFIG_BASE, QString("/var/pdv/DADOS.FDB"));
        QCOMPARE(s.vTERMINAL, QString("1"));
        QCOMPARE(s.vCONFIG_BAL_EAN, QString("2"));
        QCOMPARE(s.vCONFIG_BAL_PORTA, QString("COM1"));
        QCOMPARE(s.vCONFIG_BAL_MODELO, QString("3"));
        // The line has a blank after its label, and trimming removes it.
        QCOMPARE(s.vCONFIG_BAL_BAUD, QString("9600"));
        QCOMPARE(s.vCONFIG_BAL_CONEXAO, QString("SERIAL"));
        QCOMPARE(s.vCONFIG_BAL_TIMEOUT, QString("3000"));
        QCOMPARE(s.vBASEUrl, QString("http://franquia.example/"));
        QCOMPARE(s.vFranquia, QString("Franquia Sul"));
        QCOMPARE(s.vTimeOut, QString("15000"));
        // The file has no line for the host name, so parsing leaves it empty.
        QVERIFY(s.vHostName.isEmpty());
        QVERIFY(!s.isClientTerminal());
    }

    // The example the package installs: every label has the length the
    // reader skips, so a technician only changes values.
    void packagedExample() {
        TerminalSettings s;
        QVERIFY(tarnvik::readTerminalSettingsFile(QStringLiteral(TARNVIK_EXAMPLE_SETTINGS), s));
        // The example leaves the server empty, and an empty value is no reason for the read to
        // fail.
        QCOMPARE(s.vCONFIG_SERVIDOR, QString());
        QCOMPARE(s.vCONFIG_BASE, QString("/var/lib/pos/loja.fdb"));
        QCOMPARE(s.vTERMINAL, QString("1"));
        QCOMPARE(s.vCONFIG_BAL_EAN, QString("0"));
        QCOMPARE(s.vCONFIG_BAL_PORTA, QString("/dev/ttyS0"));
        QCOMPARE(s.vCONFIG_BAL_MODELO, QString("1"));
        QCOMPARE(s.vCONFIG_BAL_BAUD, QString("9600"));
        QCOMPARE(s.vCONFIG_BAL_CONEXAO, QString("SERIAL"));
        QCOMPARE(s.vCONFIG_BAL_TIMEOUT, QString("3000"));
        QCOMPARE(s.vBASEUrl, QString("https://franquia.example.com.br/api/"));
        QCOMPARE(s.vFranquia, QString("KOVRA"));
        QCOMPARE(s.vTimeOut, QString("30000"));
    }

    // Each row gives a whole file, the name of one field and the value expected in it.
    void positionalRules_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        QTest::newRow("role right after label") << withLine(3, "TERMINAL =1") << "vTERMINAL"
                                                << "1";
        // The label takes ten characters and the value is the one after them. Here that is the
        // blank, trimmed to nothing; the 1 behind it is not reached.
        QTest::newRow("role after a blank is empty") << withLine(3, "TERMINAL = 1") << "vTERMINAL"
                                                     << "";
        QTest::newRow("role takes one character") << withLine(3, "TERMINAL =10") << "vTERMINAL"
                                                  << "1";
        QTest::newRow("client role") << withLine(3, "TERMINAL =0") << "vTERMINAL"
                                     << "0";
        // Sixteen characters are skipped and one is taken, so the A stays and the B is cut.
        QTest::newRow("scale model is character 17")
            << withLine(7, "BALANCA_MODELO =AB") << "vCONFIG_BAL_MODELO"
            << "A";
        // Five characters are skipped whatever they are: \"BAS=/\" goes, and the path loses its
        // slash.
        QTest::newRow("label one short eats the first character")
            << withLine(2, "BAS=/dados.fdb") << "vCONFIG_BASE"
            << "dados.fdb";
        // Skipping \"BASE=\" leaves the second '=' at the head of the value.
        QTest::newRow("label one long keeps its last character")
            << withLine(2, "BASE==/dados.fdb") << "vCONFIG_BASE"
            << "=/dados.fdb";
        QTest::newRow("padded path") << withLine(2, "BASE=  /var/pdv/DADOS.FDB  ") << "vCONFIG_BASE"
                                     << "/var/pdv/DADOS.FDB";
        QTest::newRow("tabs trimmed, inner blanks kept")
            << withLine(13, "FRQ =\tFranquia  Sul\t ") << "vFranquia"
            << "Franquia  Sul";
        // Four characters are fewer than the nine to be skipped; the value is empty and nothing
        // fails.
        QTest::newRow("line shorter than label") << withLine(1, "SERV") << "vCONFIG_SERVIDOR"
                                                 << "";
        QTest::newRow("label only") << withLine(14, "TIMEOUT=") << "vTimeOut"
                                    << "";
        // 24 characters of address and 230 letters make 254, so the cut at 200 keeps the address
        // and 176 letters.
        const QByteArray longUrl = "http://franquia.example/" + QByteArray(230, 'a');
        QTest::newRow("url cut at 200") << withLine(12, "URL =" + longUrl) << "vBASEUrl"
                                        << QString::fromLatin1(longUrl.left(200));
        // Cut first, trim after: blanks that the cut brings to the end go.
        QTest::newRow("cut then trim")
            << withLine(1, "SERVIDOR=" + QByteArray(45, 'h') + QByteArray(5, ' ') + "tail")
            << "vCONFIG_SERVIDOR" << QString(45, 'h');
        QTest::newRow("port cut at 20") << withLine(6, "BALANCA_PORTA=" + QByteArray(25, 'p'))
                                        << "vCONFIG_BAL_PORTA" << QString(20, 'p');
        QTest::newRow("time-out cut at 30")
            << withLine(14, "TIMEOUT=" + QByteArray(40, '9')) << "vTimeOut" << QString(30, '9');
        // E3 is ã in Latin-1 too, but 80 is the euro sign only in Windows-1252, so this row tells
        // the two encodings apart.
        QTest::newRow("windows-1252 byte")
            << withLine(13, "FRQ =Franquia S\xE3o Paulo \x80") << "vFranquia"
            << QString::fromUtf8("Franquia São Paulo €");
        // A CR ends the value even without an LF after it.
        QTest::newRow("a CR ends the value")
            << withLine(1, "SERVIDOR=srv01\rjunk") << "vCONFIG_SERVIDOR"
            << "srv01";
        // Thirteen complete lines and a fourteenth that stops at the end of the file: its value
        // still counts.
        QTest::newRow("last line without end of line")
            << fileOf(standardLines().mid(0, 13)) + "TIMEOUT=20000"
            << "vTimeOut"
            << "20000";
        QTest::newRow("three-line file, line 3") << fileOf(standardLines().mid(0, 3)) << "vTERMINAL"
                                                 << "1";
        QTest::newRow("three-line file, line 1")
            << fileOf(standardLines().mid(0, 3)) << "vCONFIG_SERVIDOR"
            << "127.0.0.1";
        // Fourteen bare line ends: each line exists but is shorter than its label.
        QTest::newRow("empty lines are empty values")
            << fileOf(QList<QByteArray>(14, QByteArray())) << "vBASEUrl"
            << "";
    }

    void positionalRules() {
        QFETCH(QByteArray, file);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const TerminalSettings s = tarnvik::parseTerminalSettings(file);
        // at() throws for a name that is not in the map, so a misspelt field in a row cannot pass
        // unnoticed.
        QCOMPARE(s.*fields().at(field), expected);
    }

    // A value that runs past what its line holds is cut, and the line is
    // named so that the window can say which one; blanks past the end are
    // no value.
    void cutLinesAreNamed_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("cut");
        QTest::newRow("standard file") << fileOf(standardLines()) << QList<int>{};
        QTest::newRow("path of 51 characters")
            << withLine(2, "BASE=/" + QByteArray(50, 'd')) << QList<int>{2};
        // The slash and 49 letters fill the 50 exactly. The five blanks beyond are dropped without
        // a mention, as no part of the value is lost.
        QTest::newRow("path of 50 and blanks")
            << withLine(2, "BASE=/" + QByteArray(49, 'd') + "     ") << QList<int>{};
        QList<QByteArray> lines = standardLines();
        lines[0] = "SERVIDOR=" + QByteArray(51, 's');
        lines[2] = "TERMINAL =10";
        QTest::newRow("server and terminal") << fileOf(lines) << QList<int>{1, 3};
    }
    void cutLinesAreNamed() {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, cut);
        QCOMPARE(tarnvik::parseTerminalSettings(file).cutLines, cut);
    }

    void shortFileLeavesTheRestEmpty() {
        const TerminalSettings s =
            tarnvik::parseTerminalSettings(fileOf(standardLines().mid(0, 3)));
        QCOMPARE(s.vCONFIG_BASE, QString("/var/pdv/DADOS.FDB"));
        for (const auto& [name, member] : fields()) {
            // These three come from the lines the file does have; the fields of the missing lines
            // must be empty.
            if (name == "vCONFIG_SERVIDOR" || name == "vCONFIG_BASE" || name == "vTERMINAL")
                continue;
            QVERIFY2((s.*member).isEmpty(), qPrintable(name));
        }
        // Without a single line the result is the same: empty fields and no failure.
        const TerminalSettings none = tarnvik::parseTerminalSettings(QByteArray());
        for (const auto& [name, member] : fields())
            QVERIFY2((none.*member).isEmpty(), qPrintable(name));
    }

    void readFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(tarnvik::kSettingsFileName);
        // The E3 bytes are ã in Windows-1252, so reading from disk has to decode just as parsing
        // from memory does.
        writeFile(path, withLine(13, "FRQ =S\xE3o Jo\xE3o"));

        TerminalSettings s;
        // Set beforehand to show that the read fills in the file's values and does not replace the
        // whole object.
        s.vHostName = "CAIXA01"; // not from the file: kept
        QVERIFY(tarnvik::readTerminalSettingsFile(path, s));
        QCOMPARE(s.vCONFIG_SERVIDOR, QString("127.0.0.1"));
        QCOMPARE(s.vFranquia, QString::fromUtf8("São João"));
        QCOMPARE(s.vTimeOut, QString("15000"));
        QCOMPARE(s.vHostName, QString("CAIXA01"));
    }

    void unopenableFileLeavesSettingsUntouched_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("missing") << "configPDV.txt";
        QTest::newRow("a folder") << "folder";
    }

    void unopenableFileLeavesSettingsUntouched() {
        QFETCH(QString, relativePath);
        QTemporaryDir dir;
        // Made for both rows, though only the second asks for it; configPDV.txt is never created.
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        TerminalSettings s;
        s.vCONFIG_BASE = "before";
        QVERIFY(!tarnvik::readTerminalSettingsFile(dir.filePath(relativePath), s));
        // The earlier value shows that the object was not cleared before the failure was noticed.
        QCOMPARE(s.vCONFIG_BASE, QString("before"));
        QVERIFY(s.vBASEUrl.isEmpty());
    }

    // Line 14 as the upload channel runs with it: the value as written
    // between the floor and the ceiling, held at them outside, the default
    // (what the sales upload always took for a setting it could not read)
    // for anything that is not a positive whole number of milliseconds.
    void uploadTimeoutHeldBetweenFloorAndCeiling_data() {
        QTest::addColumn<QString>("line14");
        QTest::addColumn<int>("ms");
        QTest::newRow("as written") << "5000" << 5000;
        // Blanks around the number are no error: the value counts as 15000.
        QTest::newRow("blanks around") << " 15000 " << 15000;
        QTest::newRow("the floor") << "1000" << 1000;
        // A positive number that is too small is raised to the floor of 1000; it does not fall
        // back to the default.
        QTest::newRow("below the floor") << "999" << 1000;
        QTest::newRow("one millisecond") << "1" << 1000;
        QTest::newRow("the ceiling") << "120000" << 120000;
        QTest::newRow("above the ceiling") << "180000" << 120000;
        // Too large for a 32-bit int, yet still a positive whole number, so it is held at the
        // ceiling and not taken for unreadable.
        QTest::newRow("past 32 bits") << "99999999999" << 120000;
        QTest::newRow("empty") << "" << 30000;
        // Zero is not positive, so it gives the default of 30000 and not the floor, although 1
        // gives the floor.
        QTest::newRow("zero") << "0" << 30000;
        QTest::newRow("negative") << "-5000" << 30000;
        QTest::newRow("fraction") << "1.5" << 30000;
        // The digits in front are not used on their own: the text has to be a number from end to
        // end.
        QTest::newRow("with a unit") << "5000ms" << 30000;
    }
    void uploadTimeoutHeldBetweenFloorAndCeiling() {
        QFETCH(QString, line14);
        QFETCH(int, ms);
        QCOMPARE(tarnvik::uploadTimeoutMs(line14), ms);
    }
};

// Runs without an application object, since no test here needs an event loop.
QTEST_APPLESS_MAIN(TerminalSettingsTest)
#include "terminal_settings_test.moc"
