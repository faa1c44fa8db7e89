// The numeric value of a text, the whole-number conversions, flags, and the trap-and-log helper.
#include "TempFolders.h"
#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"
#include "tests/support/TestSeams.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <limits>
#include <stdexcept>

class TestNumeric : public QObject {
    Q_OBJECT

private:
    // Folders shared by all test functions; init resets them before each one, so the error log and
    // other files seen by a test come only from that test.
    TempFolders m_folders;

    // Reads the error log as Latin-1, splits on CRLF dropping empty pieces, and skips the two
    // header lines. A file that cannot be opened, such as one never written, gives an empty list.
    // A lone LF stays inside its entry because only CRLF splits.
    QStringList errorLogEntries()
    {
        QFile f(errorLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        return lines.mid(2); // after the two header lines
    }

private slots:
    // Runs once, before the first test function.
    void initTestCase() { installTestSeams(); }
    void init() { m_folders.reset(); }

    void leadingNumber_data()
    {
        // Each row gives a text and the value vbVal must read from its longest numeric prefix,
        // ignoring whatever follows it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("plain") << "1000" << 1000.0;
        QTest::newRow("leading blanks tabs LFs") << " \t\n 12" << 12.0;
        // Only blanks, tabs and LFs are skipped before the number; a leading CR ends the read at
        // once, so the result is 0.
        QTest::newRow("CR is not skipped") << "\r12" << 0.0;
        // Blanks between digits are passed over, so "1 2 3" reads as 123.
        QTest::newRow("blanks inside digits") << "1 2 3" << 123.0;
        QTest::newRow("unit suffix") << "1000ms" << 1000.0;
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("true is not a number") << "true" << 0.0;
        QTest::newRow("minus with trailing text") << "-5x" << -5.0;
        // A blank may follow the sign, but a second sign ends the read with nothing read, as the
        // "--5" row shows.
        QTest::newRow("minus then blank") << " - 5" << -5.0;
        QTest::newRow("plus") << "+7" << 7.0;
        QTest::newRow("double sign") << "--5" << 0.0;
        QTest::newRow("decimal") << "250.5" << 250.5;
        // Only the first point counts: "1.2.3" stops at the second point and gives 1.2, and a
        // comma ends the number in the same way.
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("lone point") << "." << 0.0;
        QTest::newRow("comma is no decimal separator") << "1,5" << 1.0;
        QTest::newRow("E exponent") << "1e3" << 1000.0;
        // D marks an exponent just as E does; an E or D with no digits after it, even after a
        // sign, is dropped and the mantissa stands.
        QTest::newRow("D exponent") << "1D2" << 100.0;
        QTest::newRow("negative exponent") << "1.5E-1" << 0.15;
        QTest::newRow("exponent without digits") << "1e" << 1.0;
        QTest::newRow("exponent sign without digits") << "1e+x" << 1.0;
        QTest::newRow("big exponent") << "1e9" << 1e9;
        QTest::newRow("hex") << "&H1F" << 31.0;
        QTest::newRow("hex lower case") << "&hff" << 255.0;
        // Hex of up to four digits wraps as a 16-bit signed value, so FFFF gives -1, while five to
        // eight digits wrap as 32 bits: 10000 stays 65536 and FFFFFFFF gives -1.
        QTest::newRow("hex FFFF is 16-bit -1") << "&HFFFF" << -1.0;
        QTest::newRow("hex 10000") << "&H10000" << 65536.0;
        QTest::newRow("hex FFFFFFFF is 32-bit -1") << "&HFFFFFFFF" << -1.0;
        QTest::newRow("hex stops at non-digit") << "&H1G" << 1.0;
        QTest::newRow("octal") << "&O17" << 15.0;
        // Reading stops at the first digit outside the base: in "&O18" the 8 ends the octal number
        // after the 1.
        QTest::newRow("octal stops at 8") << "&O18" << 1.0;
        QTest::newRow("ampersand without digits") << "&H" << 0.0;
        QTest::newRow("other ampersand") << "&X1" << 0.0;
        // Below the smallest double: 0, however the smallness is written.
        const QString zeros400(400, QLatin1Char('0'));
        // Underflow gives 0 and raises no error, whether the smallness comes from the exponent or
        // from 400 zeros after the point.
        QTest::newRow("tiny underflows to zero") << "1e-400" << 0.0;
        QTest::newRow("tiny without exponent") << QString(QStringLiteral("0.") + zeros400 + QStringLiteral("1")) << 0.0;
        QTest::newRow("tiny without exponent, text after")
            << QString(QStringLiteral("0.") + zeros400 + QStringLiteral("1 dB")) << 0.0;
        QTest::newRow("negative tiny") << "-1e-400" << 0.0;
        QTest::newRow("negative tiny without exponent")
            << QString(QStringLiteral("-.") + zeros400 + QStringLiteral("7")) << 0.0;
        QTest::newRow("tiny D exponent") << "5D-999" << 0.0;
        // An exponent far too long for any integer type still underflows to 0 instead of failing.
        QTest::newRow("tiny, exponent beyond any count") << "1e-99999999999999999999999" << 0.0;
        // Long texts that still fit a double.
        QTest::newRow("many zeros, large exponent")
            << QString(QStringLiteral("0.") + zeros400 + QStringLiteral("1e500")) << 1e99;
        // The digit count and the exponent combine before the double is formed: a 1 followed by
        // 400 zeros is 1e400, and e-500 brings it to 1e-100. In the row above, 1e-401 times 1e500
        // gives 1e99.
        QTest::newRow("many digits, small exponent")
            << QString(QStringLiteral("1") + zeros400 + QStringLiteral("e-500")) << 1e-100;
        // A mantissa of zero stays 0, however large the exponent.
        QTest::newRow("zero with many digits")
            << QString(QStringLiteral("0.") + zeros400 + QStringLiteral("e999")) << 0.0;
    }
    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE on doubles compares fuzzily, so a computed 0.15 matches the literal 0.15 even
        // when the last bits differ.
        QCOMPARE(vbVal(text), value);
    }

    void overflowingText_data()
    {
        // Each text's value is beyond a double, or beyond 32 bits for hex. A negative exponent
        // cannot rescue 400 digits: the value is still 1e390.
        QTest::addColumn<QString>("text");
        QTest::newRow("huge exponent") << "1e400";
        QTest::newRow("negative huge") << "-1D999";
        QTest::newRow("huge without exponent") << QString(QStringLiteral("1") + QString(400, QLatin1Char('0')));
        QTest::newRow("huge despite a negative exponent")
            << QString(QStringLiteral("1") + QString(400, QLatin1Char('0')) + QStringLiteral("e-10"));
        QTest::newRow("huge, exponent beyond any count") << "0.001e99999999999999999999999";
        QTest::newRow("hex beyond 32 bits") << "&H123456789";
    }
    void overflowingText()
    {
        QFETCH(QString, text);
        // vbVal must throw error 6 with the description "Overflow"; QFAIL is reached only if
        // nothing is thrown.
        try {
            vbVal(text);
            QFAIL("no overflow");
        } catch (const VbError& e) {
            QCOMPARE(e.number(), 6);
            QCOMPARE(e.description(), QStringLiteral("Overflow"));
        }
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("expected"); // LLONG_MIN = overflow
        // Every target type has 32 bits or fewer, so no real result can equal this value, which
        // makes it a safe marker.
        const qint64 overflow = std::numeric_limits<qint64>::min();
        // Rounding goes to the nearest integer, with halves going to the even neighbour: 0.5 gives
        // 0, 1.5 gives 2, 2.5 gives 2, 250.5 gives 250 and 251.5 gives 252.
        QTest::newRow("i16 half down to even") << "i16" << 0.5 << qint64(0);
        QTest::newRow("i16 half up to even") << "i16" << 1.5 << qint64(2);
        QTest::newRow("i16 2.5") << "i16" << 2.5 << qint64(2);
        QTest::newRow("i16 250.5") << "i16" << 250.5 << qint64(250);
        QTest::newRow("i16 251.5") << "i16" << 251.5 << qint64(252);
        QTest::newRow("i16 -0.5") << "i16" << -0.5 << qint64(0);
        QTest::newRow("i16 -1.5") << "i16" << -1.5 << qint64(-2);
        QTest::newRow("i16 2.6") << "i16" << 2.6 << qint64(3);
        QTest::newRow("i16 max") << "i16" << 32767.0 << qint64(32767);
        // The range is checked after rounding: 32767.5 rounds to the even 32768 and overflows,
        // while -32768.5 rounds to -32768 and fits.
        QTest::newRow("i16 max + half rounds out") << "i16" << 32767.5 << overflow;
        QTest::newRow("i16 32768") << "i16" << 32768.0 << overflow;
        QTest::newRow("i16 min - half rounds in") << "i16" << -32768.5 << qint64(-32768);
        QTest::newRow("i16 40000") << "i16" << 40000.0 << overflow;
        QTest::newRow("i16 nan") << "i16" << std::nan("") << overflow;
        QTest::newRow("u8 254.5") << "u8" << 254.5 << qint64(254);
        QTest::newRow("u8 255.5") << "u8" << 255.5 << overflow;
        // For the unsigned byte, -0.5 rounds to 0 and fits, but 255.5 rounds to 256 and overflows.
        QTest::newRow("u8 -0.5") << "u8" << -0.5 << qint64(0);
        QTest::newRow("u8 -1") << "u8" << -1.0 << overflow;
        QTest::newRow("u8 256") << "u8" << 256.0 << overflow;
        QTest::newRow("i32 max") << "i32" << 2147483647.0 << qint64(2147483647);
        QTest::newRow("i32 max + half") << "i32" << 2147483647.5 << overflow;
        QTest::newRow("i32 min") << "i32" << -2147483648.0 << qint64(-2147483647 - 1);
        QTest::newRow("i32 inf") << "i32" << std::numeric_limits<double>::infinity() << overflow;
    }
    void wholeNumbers()
    {
        QFETCH(QString, type);
        QFETCH(double, value);
        QFETCH(qint64, expected);
        // The type column selects the conversion, and anything other than i16 or u8 falls to the
        // 32-bit one. Results widen to qint64, so all three share one expected column.
        auto convert = [&]() -> qint64 {
            if (type == QLatin1String("i16"))
                return toInt16(value);
            if (type == QLatin1String("u8"))
                return toUInt8(value);
            return toInt32(value);
        };
        // For rows marked as overflow only the error number is checked, not the description.
        if (expected == std::numeric_limits<qint64>::min()) {
            try {
                convert();
                QFAIL("no overflow");
            } catch (const VbError& e) {
                QCOMPARE(e.number(), 6);
            }
        } else {
            QCOMPARE(convert(), expected);
        }
    }

    void flags_data()
    {
        // A flag is on only when the text's numeric value is exactly 1, so "1.0", "01" and " 1"
        // count as on. Words such as "true", and any other number, count as off.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("blank 1") << " 1" << true;
        QTest::newRow("1.0") << "1.0" << true;
        QTest::newRow("01") << "01" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("-1") << "-1" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("yes") << "yes" << false;
        // Text that would overflow gives off instead of raising an error.
        QTest::newRow("overflow") << "1e400" << false;
    }
    void flags()
    {
        QFETCH(QString, text);
        QFETCH(bool, on);
        QCOMPARE(flagValue(text), on);
    }

    void trapMessageText()
    {
        // The constructor takes the procedure, then the kind of module, then the module name;
        // message places them in that order, with the error number, description and line.
        StepTrap trap(QStringLiteral("Main"), QStringLiteral("Module"), QStringLiteral("modMain"));
        QCOMPARE(trap.message(6, QStringLiteral("Overflow"), 170),
                 QStringLiteral("Error 6 (Overflow) in procedure Main of Module modMain on line 170"));
        StepTrap form(QStringLiteral("cmdOK_Click"), QStringLiteral("Form"), QStringLiteral("frmOptions"));
        QCOMPARE(
            form.message(9, QStringLiteral("Subscript out of range"), 30),
            QStringLiteral("Error 9 (Subscript out of range) in procedure cmdOK_Click of Form frmOptions on line 30"));
    }

    // A failing statement is logged with its own line number and the procedure goes on.
    void trapLogsAndGoesOn()
    {
        StepTrap trap(QStringLiteral("tmrQueProc_Timer"), QStringLiteral("User Control"), QStringLiteral("INETThread"));
        QStringList ran;
        // step returns true when the body finishes and false when it throws. The throw is caught
        // and logged, and the procedure goes on to the next step.
        QVERIFY(trap.step(10, [&] { ran << "10"; }));
        // The overflow thrown by toInt16 interrupts the body, so "20" is never appended to ran.
        QVERIFY(!trap.step(20, [&] {
            (void)toInt16(vbVal(QStringLiteral("40000")));
            ran << "20";
        }));
        // A std::out_of_range is logged as error 9 and any other exception as error 5, as the
        // expected log lines show.
        QVERIFY(!trap.step(30, [&] { throw std::out_of_range("index"); }));
        QVERIFY(!trap.step(40, [&] { throw std::runtime_error("other"); }));
        QVERIFY(trap.step(50, [&] { ran << "50"; }));
        // A condition that fails counts as true: the body is entered.
        QVERIFY(trap.test(60, [&]() -> bool { throw VbError(13); }));
        // A condition that returns false gives false and logs nothing.
        QVERIFY(!trap.test(70, [] { return false; }));
        QCOMPARE(ran, QStringList({"10", "50"}));

        const QStringList entries = errorLogEntries();
        QCOMPARE(entries.size(), 4);
        // Each entry starts with a fixed prefix followed by a group of six digits and a group of
        // four. Only the shape of this start is checked; the rest of the entry, after the matched
        // length, must equal the expected text exactly.
        const QRegularExpression stamp(QStringLiteral("^1\\.3\\.35 \\d{6} \\d{4} "));
        const QStringList expected = {
            "Error 6 (Overflow) in procedure tmrQueProc_Timer of User Control INETThread on line 20",
            "Error 9 (Subscript out of range) in procedure tmrQueProc_Timer of User Control INETThread on line 30",
            "Error 5 (Invalid procedure call or argument) in procedure tmrQueProc_Timer of User Control INETThread on line 40",
            "Error 13 (Type mismatch) in procedure tmrQueProc_Timer of User Control INETThread on line 60",
        };
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(stamp.match(entries.at(i)).hasMatch(), qPrintable(entries.at(i)));
            QCOMPARE(entries.at(i).mid(stamp.match(entries.at(i)).capturedLength()), expected.at(i));
        }
    }
};

// Runs without a GUI application, because nothing here shows a widget.
QTEST_GUILESS_MAIN(TestNumeric)
#include "tst_numeric.moc"
