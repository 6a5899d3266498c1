// Numbers and dates as the terminals write and read them, under the
// Brazilian settings the stores use and under a decimal-point locale.
#include "data/regional_format.h"

#include <QTest>
#include <cmath>
#include <limits>

using tarnvik::RegionalFormat;

namespace {

// A locale column holds a plain name, and this turns it into the format under test. Whatever is
// not exactly "pt_BR" gets the en_US format, so a new locale needs its own branch here before a
// row can name it.
RegionalFormat formatNamed(const QString& name) {
    return name == QLatin1String("pt_BR") ? RegionalFormat::fromLocale(QLocale("pt_BR"))
                                          : RegionalFormat::fromLocale(QLocale("en_US"));
}

} // namespace

// Qt Test runs a slot such as formatFixed once for each row of the table that formatFixed_data
// fills, so the columns added there must match the QFETCH names and types. Apart from
// currentFollowsSetCurrent, the tests build their own RegionalFormat and do not touch the
// process-wide one.
class RegionalTest : public QObject {
    Q_OBJECT

  private slots:
    void localeFields() {
        const RegionalFormat br = RegionalFormat::fromLocale(QLocale("pt_BR"));
        QCOMPARE(br.decimalSeparator, QChar(','));
        QCOMPARE(br.thousandsSeparator, QChar('.'));
        QCOMPARE(br.dateSeparator, QChar('/'));
        QCOMPARE(br.timeSeparator, QChar(':'));
        QCOMPARE(br.shortDateFormat, QString("dd/MM/yyyy"));
        QCOMPARE(br.longTimeFormat, QString("HH:mm:ss"));

        // A host without a locale (C / POSIX) gets the Brazilian formats.
        for (const QLocale& none : {QLocale::c(), QLocale("POSIX"), QLocale("C.UTF-8")}) {
            const RegionalFormat f = RegionalFormat::fromLocale(none);
            // Qt's own C locale writes a decimal point, so a comma here shows that the fallback
            // was taken and not the locale's own settings.
            QCOMPARE(f.decimalSeparator, QChar(','));
            QCOMPARE(f.thousandsSeparator, QChar('.'));
            QCOMPARE(f.shortDateFormat, QString("dd/MM/yyyy"));
            QCOMPARE(f.longTimeFormat, QString("HH:mm:ss"));
        }

        const RegionalFormat us = RegionalFormat::fromLocale(QLocale("en_US"));
        QCOMPARE(us.decimalSeparator, QChar('.'));
        QCOMPARE(us.thousandsSeparator, QChar(','));
        QCOMPARE(us.dateSeparator, QChar('/'));
        QVERIFY(us.shortDateFormat.contains("yyyy")); // never a two-digit year
        QVERIFY(!us.longTimeFormat.contains('t'));    // no time zone on screen
    }

    void currentFollowsSetCurrent() {
        // The current format is shared by the whole process. It is kept here and put back below,
        // so that this test leaves the setting as it found it.
        const RegionalFormat saved = RegionalFormat::current();
        RegionalFormat us = RegionalFormat::fromLocale(QLocale("en_US"));
        RegionalFormat::setCurrent(us);
        QCOMPARE(RegionalFormat::current().decimalSeparator, QChar('.'));
        RegionalFormat::setCurrent(saved);
        QCOMPARE(RegionalFormat::current().decimalSeparator, saved.decimalSeparator);
    }

    // Each row gives a value, the decimals to show, whether thousands are grouped, and how many
    // significant digits of the double count. The last figure is what removes binary noise: the
    // value is first reduced to that many digits and then rounded to the decimals.
    void formatFixed_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<int>("significant");
        QTest::addColumn<QString>("expected");

        // A FLOAT column read as double carries binary noise that must not
        // reach the text.
        QTest::newRow("float 12.99") << "pt_BR" << double(12.99f) << 2 << false << 15 << "12,99";
        // As a double, 0.7f is 0.699999988079071 at 15 digits. Rounded to two decimals it becomes
        // 0.70, and the final zero must stay.
        QTest::newRow("float 0.7") << "pt_BR" << double(0.7f) << 2 << false << 15 << "0,70";
        QTest::newRow("plain") << "pt_BR" << 1234.5 << 2 << false << 15 << "1234,50";
        QTest::newRow("grouped") << "pt_BR" << 1234.5 << 2 << true << 12 << "1.234,50";
        QTest::newRow("three decimals") << "pt_BR" << 2.5 << 3 << false << 15 << "2,500";
        // The value rounds to zero, so the minus sign has to go as well. The sign must therefore
        // be decided after rounding, not from the input.
        QTest::newRow("no negative zero") << "pt_BR" << -0.004 << 2 << false << 15 << "0,00";
        // A negative zero carries a sign bit of its own even though it equals 0.0, so it needs a
        // row apart from the rounded case above.
        QTest::newRow("minus zero") << "pt_BR" << -0.0 << 2 << false << 15 << "0,00";
        QTest::newRow("zero") << "pt_BR" << 0.0 << 2 << true << 12 << "0,00";
        QTest::newRow("negative grouped")
            << "pt_BR" << -1234567.891 << 2 << true << 12 << "-1.234.567,89";
        // Decimal half-way cases whose binary value lies just below the half.
        QTest::newRow("1.005") << "pt_BR" << 1.005 << 2 << false << 15 << "1,01";
        // The double nearest to 2.675 is about 2.6749999999999998. Rounding that directly gives
        // 2.67, while cutting it to 15 digits first gives 2.67500000000000, which then rounds to
        // 2.68.
        QTest::newRow("2.675") << "pt_BR" << 2.675 << 2 << false << 15 << "2,68";
        // The sum is 0.30000000000000004 in binary, and the excess lies beyond the 15 digits that
        // count.
        QTest::newRow("0.1+0.2") << "pt_BR" << 0.1 + 0.2 << 2 << false << 15 << "0,30";
        // Half away from zero, not to even.
        QTest::newRow("0.5 -> 1") << "pt_BR" << 0.5 << 0 << false << 15 << "1";
        // 2.5 is exact in binary, so this row tells the two rules apart: rounding half to even
        // would give 2.
        QTest::newRow("2.5 -> 3") << "pt_BR" << 2.5 << 0 << false << 15 << "3";
        // For negative values, away from zero means downwards: -3, where rounding half up would
        // give -2.
        QTest::newRow("-2.5 -> -3") << "pt_BR" << -2.5 << 0 << false << 15 << "-3";
        QTest::newRow("0.4 -> 0") << "pt_BR" << 0.4 << 0 << false << 15 << "0";
        // Here the rounded result is not zero, so the sign stays, unlike with -0.004 above.
        QTest::newRow("-0.005 -> -0,01") << "pt_BR" << -0.005 << 2 << false << 15 << "-0,01";
        // Carry through every digit.
        QTest::newRow("999.995") << "pt_BR" << 999.995 << 2 << true << 12 << "1.000,00";
        // The carry makes the integer part one digit longer than it was in the input.
        QTest::newRow("9.9999 -> 10") << "pt_BR" << 9.9999 << 0 << false << 15 << "10";
        // The first significant digit is in the second decimal place, so the zero after the
        // separator has to be counted when the cut is made. The 6 that follows then carries 0.09
        // to 0.10.
        QTest::newRow("0.0962") << "pt_BR" << 0.0962 << 2 << false << 15 << "0,10";
        QTest::newRow("0.0512") << "pt_BR" << 0.0512 << 2 << false << 15 << "0,05";
        // The first significant digit lies far behind the last decimal shown, so no digit of the
        // value is left to print.
        QTest::newRow("tiny") << "pt_BR" << 1e-10 << 2 << false << 15 << "0,00";
        // The significant digits are cut before the decimals are rounded.
        QTest::newRow("12 significant")
            << "pt_BR" << 123456789012.345 << 2 << true << 12 << "123.456.789.012,00";
        // All 15 digits of 123456789012.345 survive, and .345 then rounds to ,35. With 12 digits,
        // as in the row above, the fraction is gone before the rounding and ,00 is printed.
        QTest::newRow("15 significant")
            << "pt_BR" << 123456789012.345 << 2 << false << 15 << "123456789012,35";
        // The number has 21 integer digits, more than the 15 that count. The places after the
        // significant digits are filled with zeros, with no switch to an exponent.
        QTest::newRow("large") << "pt_BR" << 1e20 << 2 << false << 15 << "100000000000000000000,00";
        QTest::newRow("many decimals") << "pt_BR" << 0.125 << 5 << false << 15 << "0,12500";
        // NaN gives a fixed word, without decimals or separators.
        QTest::newRow("nan") << "pt_BR" << std::numeric_limits<double>::quiet_NaN() << 2 << false
                             << 15 << "NAN";

        QTest::newRow("us plain") << "en_US" << 1234.5 << 2 << false << 15 << "1234.50";
        QTest::newRow("us grouped") << "en_US" << 1234567.5 << 2 << true << 12 << "1,234,567.50";
        QTest::newRow("us float") << "en_US" << double(12.99f) << 2 << false << 15 << "12.99";
        // The half-way rule is the same in both locales and for both signs; just the separators
        // change.
        QTest::newRow("us negative") << "en_US" << -2.675 << 2 << false << 15 << "-2.68";
    }

    void formatFixed() {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, grouped);
        QFETCH(int, significant);
        QFETCH(QString, expected);
        QCOMPARE(formatNamed(locale).formatFixed(value, decimals, grouped, significant), expected);
    }

    // For refused texts the expected value is a filler, since parseDecimal below compares it only
    // when the row is marked valid.
    void parseDecimal_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("expected");

        QTest::newRow("decimal comma") << "pt_BR"
                                       << "12,5" << true << 12.5;
        QTest::newRow("integer") << "pt_BR"
                                 << "42" << true << 42.0;
        // Blanks around the number are ignored, whereas the "inner blank" row below shows that one
        // between digits is not.
        QTest::newRow("blanks and sign") << "pt_BR"
                                         << "  -3,25 " << true << -3.25;
        QTest::newRow("plus") << "pt_BR"
                              << "+7" << true << 7.0;
        QTest::newRow("exponent") << "pt_BR"
                                  << "1,5e3" << true << 1500.0;
        // Both letter cases mark an exponent, and it may be negative: 25 times 0.01 is 0.25.
        QTest::newRow("exponent sign") << "pt_BR"
                                       << "25E-2" << true << 0.25;
        QTest::newRow("leading separator") << "pt_BR"
                                           << ",5" << true << 0.5;
        // Digits may be missing on one side of the separator, as here and in the row above, but
        // not on both: a lone separator is refused below.
        QTest::newRow("trailing separator") << "pt_BR"
                                            << "5," << true << 5.0;
        // An empty field is refused and not read as zero, so the caller can tell "nothing typed"
        // from a typed 0.
        QTest::newRow("empty") << "pt_BR"
                               << "" << false << 0.0;
        QTest::newRow("blank") << "pt_BR"
                               << "   " << false << 0.0;
        // Grouped numbers are refused even when the grouping is correct. Text that formatFixed
        // wrote with grouping therefore cannot be read back by parseDecimal once it contains a
        // thousands separator.
        QTest::newRow("thousands") << "pt_BR"
                                   << "1.234,5" << false << 0.0;
        // The point is the thousands separator here. Dropping it would turn 12.5 into 125, and
        // taking it as the decimal sign would ignore the locale, so the text is refused.
        QTest::newRow("point under pt_BR") << "pt_BR"
                                           << "12.5" << false << 0.0;
        QTest::newRow("two separators") << "pt_BR"
                                        << "1,2,3" << false << 0.0;
        QTest::newRow("letters") << "pt_BR"
                                 << "abc" << false << 0.0;
        QTest::newRow("trailing garbage") << "pt_BR"
                                          << "12,5x" << false << 0.0;
        QTest::newRow("inner blank") << "pt_BR"
                                     << "1 2" << false << 0.0;
        QTest::newRow("bare exponent") << "pt_BR"
                                       << "1e" << false << 0.0;
        QTest::newRow("exponent only") << "pt_BR"
                                       << "e5" << false << 0.0;
        QTest::newRow("separator only") << "pt_BR"
                                        << "," << false << 0.0;
        QTest::newRow("double sign") << "pt_BR"
                                     << "--1" << false << 0.0;
        // The largest double is about 1.8e308. A number beyond that counts as refused and does not
        // come back as infinity.
        QTest::newRow("overflow") << "pt_BR"
                                  << "1e400" << false << 0.0;
        // The word is refused although formatFixed itself can write NAN, so a result always comes
        // from digits.
        QTest::newRow("nan text") << "pt_BR"
                                  << "nan" << false << 0.0;
        QTest::newRow("us point") << "en_US"
                                  << "12.5" << true << 12.5;
        QTest::newRow("us comma") << "en_US"
                                  << "12,5" << false << 0.0;
        QTest::newRow("us thousands") << "en_US"
                                      << "1,234.5" << false << 0.0;
    }

    void parseDecimal() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, expected);
        const std::optional<double> got = formatNamed(locale).parseDecimal(text);
        // This comparison ends the test when it fails, so the optional is known to hold a value
        // when it is dereferenced below.
        QCOMPARE(got.has_value(), valid);
        if (valid)
            QCOMPARE(*got, expected);
    }

    void parseDate_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected"); // invalid date: refused

        QTest::newRow("short date") << "pt_BR"
                                    << "15/03/2024" << QDate(2024, 3, 15);
        // Leading zeros are optional. Day comes first under pt_BR, so this is 1 February and not 2
        // January.
        QTest::newRow("one-digit fields") << "pt_BR"
                                          << "1/2/2024" << QDate(2024, 2, 1);
        QTest::newRow("leap day") << "pt_BR"
                                  << "29/02/2024" << QDate(2024, 2, 29);
        // An impossible day is refused and does not roll over into March.
        QTest::newRow("no such day") << "pt_BR"
                                     << "31/02/2024" << QDate();
        // The text would be a valid date with the month first, but the locale's order is not
        // swapped to make it fit.
        QTest::newRow("month 13") << "pt_BR"
                                  << "01/13/2024" << QDate();
        // The year needs exactly four digits, so no century is ever guessed; the next row refuses
        // five.
        QTest::newRow("two-digit year") << "pt_BR"
                                        << "15/03/24" << QDate();
        QTest::newRow("five-digit year") << "pt_BR"
                                         << "15/03/20245" << QDate();
        // parseDate has to use up the whole text. The same text is accepted by parseDateTime.
        QTest::newRow("time after") << "pt_BR"
                                    << "15/03/2024 10:00" << QDate();
        QTest::newRow("other separator") << "pt_BR"
                                         << "15-03-2024" << QDate();
        QTest::newRow("iso") << "pt_BR"
                             << "2024-03-15" << QDate();
        QTest::newRow("empty") << "pt_BR"
                               << "" << QDate();
        QTest::newRow("us order") << "en_US"
                                  << "3/15/2024" << QDate(2024, 3, 15);
        QTest::newRow("us refuses day first") << "en_US"
                                              << "15/03/2024" << QDate();
    }

    void parseDate() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        const std::optional<QDate> got = formatNamed(locale).parseDate(text);
        // An invalid QDate stands for "refused", so its validity doubles as the expected presence
        // of a result.
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected);
    }

    void parseDateTime_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: refused

        const QDate d(2024, 3, 15);
        QTest::newRow("date and time") << "pt_BR"
                                       << "15/03/2024 10:20:30" << QDateTime(d, QTime(10, 20, 30));
        QTest::newRow("date only is midnight") << "pt_BR"
                                               << "15/03/2024" << QDateTime(d, QTime(0, 0));
        // Seconds may be left out and count as zero, but "hour only" below shows that the minutes
        // may not.
        QTest::newRow("no seconds") << "pt_BR"
                                    << "15/03/2024 10:20" << QDateTime(d, QTime(10, 20));
        QTest::newRow("one-digit hour") << "pt_BR"
                                        << "15/03/2024 9:05:00" << QDateTime(d, QTime(9, 5));
        // A bad time refuses the whole text; the valid date in front of it is not returned as
        // midnight.
        QTest::newRow("hour 25") << "pt_BR"
                                 << "15/03/2024 25:00:00" << QDateTime();
        QTest::newRow("hour only") << "pt_BR"
                                   << "15/03/2024 10" << QDateTime();
        QTest::newRow("garbage after") << "pt_BR"
                                       << "15/03/2024 10:20:30x" << QDateTime();
        QTest::newRow("no blank") << "pt_BR"
                                  << "15/03/202410:20:30" << QDateTime();
        QTest::newRow("bad date") << "pt_BR"
                                  << "32/03/2024 10:20:30" << QDateTime();
        // A server date without time, rearranged by position.
        QTest::newRow("separators only is midnight")
            << "pt_BR"
            << "15/03/2024 ::" << QDateTime(d, QTime(0, 0));
        // With all its fields empty the time counts as midnight, as in the row above. Once the
        // hour is there, the empty minutes and seconds make it a broken time.
        QTest::newRow("half a time") << "pt_BR"
                                     << "15/03/2024 10::" << QDateTime();
        QTest::newRow("separators then garbage") << "pt_BR"
                                                 << "15/03/2024 ::x" << QDateTime();
        QTest::newRow("us pm") << "en_US"
                               << "3/15/2024 10:20:30 PM" << QDateTime(d, QTime(22, 20, 30));
        // On the 12-hour clock 12 AM is hour 0, so adding 12 for PM is not enough to convert the
        // hour.
        QTest::newRow("us 12 am") << "en_US"
                                  << "3/15/2024 12:00:00 AM" << QDateTime(d, QTime(0, 0));
        // A time without AM or PM is read on the 24-hour clock even under en_US.
        QTest::newRow("us 24h") << "en_US"
                                << "3/15/2024 14:00" << QDateTime(d, QTime(14, 0));
    }

    void parseDateTime() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> got = formatNamed(locale).parseDateTime(text);
        QCOMPARE(got.has_value(), expected.isValid());
        if (got)
            QCOMPARE(*got, expected);
    }

    void formatDatesAndTimes() {
        // Month, day, hour, minute and second all have one digit, which shows where each locale
        // pads: 05/03/2024 against 3/5/2024.
        const QDateTime dt(QDate(2024, 3, 5), QTime(9, 7, 3));
        const RegionalFormat br = formatNamed("pt_BR");
        QCOMPARE(br.formatDate(dt.date()), QString("05/03/2024"));
        QCOMPARE(br.formatTime(dt.time()), QString("09:07:03"));
        QCOMPARE(br.formatDateTime(dt), QString("05/03/2024 09:07:03"));
        // Writing and reading back must give the same moment. The value has no milliseconds, which
        // the text would not carry.
        QCOMPARE(br.parseDateTime(br.formatDateTime(dt)), std::optional<QDateTime>(dt));

        const RegionalFormat us = formatNamed("en_US");
        QCOMPARE(us.formatDate(dt.date()), QString("3/5/2024"));
        QCOMPARE(us.parseDateTime(us.formatDateTime(dt)), std::optional<QDateTime>(dt));
        // The morning value above would survive the loss of the AM/PM mark. This one would come
        // back as 09:07:03.
        const QDateTime evening(QDate(2024, 3, 5), QTime(21, 7, 3));
        QCOMPARE(us.parseDateTime(us.formatDateTime(evening)), std::optional<QDateTime>(evening));
    }
};

// No application object is created, so the code under test must work without one.
QTEST_APPLESS_MAIN(RegionalTest)
#include "regional_test.moc"
