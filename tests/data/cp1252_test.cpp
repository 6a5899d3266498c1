// Windows-1252 as the terminals' files hold it.
#include "data/cp1252.h"

#include <QTest>

namespace cp = tarnvik::cp1252;

// Pins the conversion between QString and single-byte text in both directions. The table drives
// encode one case at a time, the full byte sweep ties decode to encode, and the last test runs
// text through both. Characters without a byte become a question mark, so encoding can lose text
// but does not fail.
class Cp1252Test : public QObject {
    Q_OBJECT

  private slots:
    void encode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("ascii") << "Loja 01 - R$ 10,00" << QByteArray("Loja 01 - R$ 10,00");
        QTest::newRow("accents") << QString::fromUtf8("Não é Ação çÇ ü")
                                 << QByteArray("N\xE3o \xE9 A\xE7\xE3o \xE7\xC7 \xFC");
        // From 0xA0 to 0xFF the byte equals the character's code; these are the two ends of that
        // range.
        QTest::newRow("latin-1 edges") << QString::fromUtf8("\u00A0ÿ") << QByteArray("\xA0\xFF");
        QTest::newRow("euro") << QString::fromUtf8("€ 5") << QByteArray("\x80 5");
        // The letters a and b are written as \x61 and \x62 because a hex escape takes every hex
        // digit after it: "\x91a" would be read as one escape.
        QTest::newRow("quotes and dashes") << QString::fromUtf8("‘a’ “b” – — … •")
                                           << QByteArray("\x91\x61\x92 \x93\x62\x94 "
                                                         "\x96 \x97 \x85 \x95");
        QTest::newRow("other specials") << QString::fromUtf8("‚ƒ„†‡ˆ‰Š‹ŒŽ˜™š›œžŸ")
                                        << QByteArray("\x82\x83\x84\x86\x87\x88\x89\x8A\x8B\x8C"
                                                      "\x8E\x98\x99\x9A\x9B\x9C\x9E\x9F");
        // Windows-1252 assigns nothing to these five bytes; mapping each to the control character
        // of the same number lets any file content survive a round trip.
        QTest::newRow("unassigned bytes kept")
            << QString(QChar(0x81)) + QChar(0x8D) + QChar(0x8F) + QChar(0x90) + QChar(0x9D)
            << QByteArray("\x81\x8D\x8F\x90\x9D");
        // Byte 0x80 belongs to the euro sign, so U+0080 has no byte left and is replaced.
        QTest::newRow("other C1 control") << QString(QChar(0x80)) << QByteArray("?");
        QTest::newRow("cjk") << QString::fromUtf8("a中b") << QByteArray("a?b");
        QTest::newRow("greek") << QString::fromUtf8("Ω") << QByteArray("?");
        // The emoji is two QChars, a surrogate pair, yet must give one question mark, not two.
        QTest::newRow("emoji is one char") << QString::fromUtf8("x😀y") << QByteArray("x?y");
        // Half a pair is replaced by itself and must not swallow the z after it.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "z" << QByteArray("?z");
        QTest::newRow("control chars") << QString("a\tb\r\n") << QByteArray("a\tb\r\n");
        QTest::newRow("empty") << QString() << QByteArray();
    }

    void encode() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(cp::encode(text), bytes);
    }

    // Every byte decodes to one character and encodes back to itself.
    void everyByteRoundTrips() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = cp::decode(all);
        // One character per byte, so positions in the text match byte values in the checks below.
        QCOMPARE(text.size(), 256);
        QCOMPARE(text.at(0x80), QChar(0x20AC));
        QCOMPARE(text.at(0x9F), QChar(0x0178));
        QCOMPARE(text.at(0x81), QChar(0x81));
        QCOMPARE(text.at(0xE3), QChar(0xE3));
        QCOMPARE(cp::encode(text), all);
    }

    void roundTrip() {
        // Two question marks: one for the Chinese character, one for the whole emoji.
        QCOMPARE(cp::roundTrip(QString::fromUtf8("Pão € 中😀")), QString::fromUtf8("Pão € ??"));
    }
};

QTEST_APPLESS_MAIN(Cp1252Test)
#include "cp1252_test.moc"
