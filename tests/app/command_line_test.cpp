// The command line read into a value: each line a technician might type,
// and what the program makes of it before anything runs.
#include "app/command_line.h"
#include <QTest>

using namespace tarnvik;
using Command = CommandLine::Command;

// Qt Test keeps row values in QVariants, so the enum has to be a known metatype before addColumn
// and QFETCH can carry it. The macro specializes a Qt template and must stand at global scope,
// hence the full name instead of the alias.
Q_DECLARE_METATYPE(tarnvik::CommandLine::Command)

class CommandLineTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls parses() once per row. The values of a row must follow the order and types of
    // the columns. In rows with an error the columns between args and error are fillers, since
    // parses() returns before comparing them.
    void parses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<QStringList>("qt");
        QTest::addColumn<QString>("error"); // empty: accepted

        const QStringList none;
        QTest::newRow("nothing") << none << Command::Window << false << "" << none << "";
        QTest::newRow("--headless")
            << QStringList{"--headless"} << Command::Headless << false << "" << none << "";
        QTest::newRow("--check") << QStringList{"--check"} << Command::Check << false << "" << none
                                 << "";
        QTest::newRow("--status") << QStringList{"--status"} << Command::Status << false << ""
                                  << none << "";
        QTest::newRow("--status --json")
            << QStringList{"--status", "--json"} << Command::Status << true << "" << none << "";
        // Same result as the row above with the words swapped: whether --json is allowed can't be
        // decided when it is met, as the command may still follow.
        QTest::newRow("--json --status")
            << QStringList{"--json", "--status"} << Command::Status << true << "" << none << "";
        QTest::newRow("--version")
            << QStringList{"--version"} << Command::Version << false << "" << none << "";
        QTest::newRow("-v") << QStringList{"-v"} << Command::Version << false << "" << none << "";
        QTest::newRow("--help") << QStringList{"--help"} << Command::Help << false << "" << none
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << Command::Help << false << "" << none << "";
        QTest::newRow("the unit's line")
            << QStringList{"--headless", "--data-dir", "/var/lib/tarnvik"} << Command::Headless
            << false << "/var/lib/tarnvik" << none << "";
        QTest::newRow("--data-dir before the command")
            << QStringList{"--data-dir", "d", "--headless"} << Command::Headless << false << "d"
            << none << "";
        // The value is all that follows the equals sign, so the space stays part of the folder.
        QTest::newRow("--data-dir=")
            << QStringList{"--data-dir=/x y"} << Command::Window << false << "/x y" << none << "";
        // Mixes both spellings: "a" is read first, then replaced by "b", with no error for the
        // repetition.
        QTest::newRow("the last --data-dir counts")
            << QStringList{"--data-dir", "a", "--data-dir=b"} << Command::Window << false << "b"
            << none << "";
        // The word after --data-dir is taken as its value whatever it looks like, so the command
        // stays Window and no check is run.
        QTest::newRow("a folder named like an option")
            << QStringList{"--data-dir", "--check"} << Command::Window << false << "--check" << none
            << "";
        QTest::newRow("Qt's -platform for the window")
            << QStringList{"-platform", "offscreen"} << Command::Window << false << ""
            << QStringList{"-platform", "offscreen"} << "";
        // Option and value go on to Qt as a pair, in order, while the program's own --data-dir and
        // its folder are kept out of that list.
        QTest::newRow("Qt's -display for the window")
            << QStringList{"-display", ":1", "--data-dir", "d"} << Command::Window << false << "d"
            << QStringList{"-display", ":1"} << "";

        QTest::newRow("an unknown option") << QStringList{"--bogus"} << Command::Window << false
                                           << "" << none << "argumento desconhecido: --bogus";
        QTest::newRow("an unknown word after a command")
            << QStringList{"--headless", "x"} << Command::Window << false << "" << none
            << "argumento desconhecido: x";
        // The message names the second command, the one that came too late, not the first.
        QTest::newRow("two commands") << QStringList{"--check", "--status"} << Command::Window
                                      << false << "" << none << "argumento inesperado: --status";
        QTest::newRow("the same command twice")
            << QStringList{"--headless", "--headless"} << Command::Window << false << "" << none
            << "argumento inesperado: --headless";
        QTest::newRow("--json without --status")
            << QStringList{"--check", "--json"} << Command::Window << false << "" << none
            << "--json só vale com --status";
        QTest::newRow("--data-dir without its folder")
            << QStringList{"--headless", "--data-dir"} << Command::Window << false << "" << none
            << "--data-dir pede uma pasta";
        // An empty folder gets the same message as a missing one, in both spellings, instead of
        // passing as if the option had not been given.
        QTest::newRow("--data-dir with an empty folder")
            << QStringList{"--data-dir", ""} << Command::Window << false << "" << none
            << "--data-dir pede uma pasta";
        QTest::newRow("--data-dir= empty") << QStringList{"--data-dir="} << Command::Window << false
                                           << "" << none << "--data-dir pede uma pasta";
        QTest::newRow("-platform without its name")
            << QStringList{"-platform"} << Command::Window << false << "" << none
            << "-platform pede um valor";
        // The option is a known one, so it is called unexpected and not unknown; its value "xcb"
        // is not what gets reported.
        QTest::newRow("Qt's options without a window")
            << QStringList{"--headless", "-platform", "xcb"} << Command::Window << false << ""
            << none << "argumento inesperado: -platform";
        // Here the Qt option comes before the command, yet it is still the one refused: the
        // conflict shows up only once -v has been read.
        QTest::newRow("Qt's options beside --version")
            << QStringList{"-platform", "xcb", "-v"} << Command::Window << false << "" << none
            << "argumento inesperado: -platform";
        QTest::newRow("a single dash") << QStringList{"-"} << Command::Window << false << "" << none
                                       << "argumento desconhecido: -";
        // The expected text ends in a space because the refused word after it is empty.
        QTest::newRow("an empty word") << QStringList{""} << Command::Window << false << "" << none
                                       << "argumento desconhecido: ";
    }
    // The error is compared first, so a line refused by mistake fails with the parser's own
    // message instead of a puzzling mismatch in another field.
    void parses() {
        QFETCH(QStringList, args);
        QFETCH(Command, command);
        QFETCH(bool, json);
        QFETCH(QString, dataDir);
        QFETCH(QStringList, qt);
        QFETCH(QString, error);
        const CommandLine line = parseCommandLine(args);
        QCOMPARE(line.error, error);
        if (!error.isEmpty())
            return; // nothing of a refused line is used
        QCOMPARE(line.command, command);
        QCOMPARE(line.json, json);
        QCOMPARE(line.dataDir, dataDir);
        QCOMPARE(line.qtArguments, qt);
    }

    // The usage names every command the parser takes.
    void usageNamesEveryCommand() {
        const QString usage = QString::fromUtf8(usageText());
        for (const char* word : {"--headless", "--check", "--status", "--json", "--version", "-v",
                                 "--help", "-h", "--data-dir"})
            QVERIFY2(usage.contains(QLatin1String(word)), word);
    }
};

// The parser takes a plain QStringList, so a QCoreApplication is enough and no display is needed.
// The .moc include has to follow because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
