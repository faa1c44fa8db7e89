// Base64 over the program's text bytes (Windows-1252, else UTF-8), the codec itself, and the byte and bit helpers.
#include "TempFolders.h"
#include "core/Base64.h"
#include "core/ErrorLog.h"
#include "core/VbRuntime.h"
#include "core/modBinaryUtils.h"
#include "platform/AnsiCodec.h"
#include "tests/support/TestSeams.h"

#include <QFile>
#include <QTest>

// Each test function, and each data row, starts with fresh program and config folders from init.
class TestBytes : public QObject {
    Q_OBJECT

private:
    TempFolders m_folders;

private slots:
    // Runs once, before any case.
    void initTestCase() { installTestSeams(); }
    void init() { m_folders.reset(); }

    // toAnsi writes Windows-1252 bytes. Any character the code page lacks becomes "?".
    void codec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << "abc" << QByteArray("abc");
        QTest::newRow("latin-1 range") << QStringLiteral("é\u00FF") << QByteArray("\xE9\xFF");
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
        QTest::newRow("quotes and dashes") << QStringLiteral("\u201C\u2013\u201D") << QByteArray("\x93\x96\x94");
        QTest::newRow("outside the code page") << QStringLiteral("Ω") << QByteArray("?");
        // U+1F600 is two UTF-16 units in QString, yet it yields one "?", not two.
        QTest::newRow("outside the basic plane is one ?") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
        // An embedded NUL is kept as a byte; it does not end the text.
        QTest::newRow("NUL kept") << QString(QChar(0)) << QByteArray(1, '\0');
    }
    void codec()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toAnsi(text), bytes);
    }

    // Each of the 256 bytes reads as exactly one character and writes back as the same byte, so
    // nothing is lost either way.
    void codecEveryByteRoundTrips()
    {
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, char(b));
            const QString text = fromAnsi(one);
            QCOMPARE(text.size(), 1);
            QCOMPARE(toAnsi(text), one);
        }
        // The five bytes Windows-1252 leaves unassigned read as the C1 controls of the same number.
        QCOMPARE(fromAnsi(QByteArray("\x81\x8D\x8F\x90\x9D")), QStringLiteral("\u0081\u008D\u008F\u0090\u009D"));
    }

    // A line of the program's own files: 8-bit where it holds the text and cannot be misread,
    // UTF-8 otherwise, and every text reads back as it was.
    void lineCodec_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << "LoadOPT=1" << QByteArray("LoadOPT=1");
        QTest::newRow("western, 8-bit as always")
            << QStringLiteral("Zählerstände café €") << QByteArray("Z\xE4hlerst\xE4nde caf\xE9 \x80");
        QTest::newRow("cyrillic and polish")
            << QStringLiteral("Документы Łódź") << QStringLiteral("Документы Łódź").toUtf8();
        QTest::newRow("greek") << QStringLiteral("Συναγερμός") << QStringLiteral("Συναγερμός").toUtf8();
        QTest::newRow("cjk") << QStringLiteral("警報 文档") << QStringLiteral("警報 文档").toUtf8();
        QTest::newRow("emoji") << QStringLiteral("a\U0001F600b") << QStringLiteral("a\U0001F600b").toUtf8();
        QTest::newRow("nfd accent") << QStringLiteral("e\u0301") << QStringLiteral("e\u0301").toUtf8();
        // A "?" typed by the user stays 8-bit. It is not mistaken for a character lost in
        // conversion.
        QTest::newRow("a literal ?") << "what?" << QByteArray("what?");
        // 8-bit bytes that would read as UTF-8 ("Ã¤" is C3 A4, the UTF-8 of "ä") go as UTF-8.
        QTest::newRow("8-bit that reads as utf-8") << QStringLiteral("Ã¤") << QStringLiteral("Ã¤").toUtf8();
        // U+FEFF is not in Windows-1252, so it goes out as UTF-8 EF BB BF. Reading back keeps it
        // as a character instead of stripping it.
        QTest::newRow("a leading mark kept") << QStringLiteral("\uFEFFx") << QByteArray("\xEF\xBB\xBFx");
    }
    void lineCodec()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toAnsiOrUtf8(text), bytes);
        // Reading the expected bytes must give back the exact text, so every row is checked in
        // both directions.
        QCOMPARE(fromAnsiOrUtf8(bytes), text);
    }

    void lineCodecReadsEveryEightBitLine()
    {
        // Lines of earlier files: 8-bit unless valid UTF-8, which an 8-bit line almost never is.
        QCOMPARE(fromAnsiOrUtf8(QByteArray("Z\xE4hlerst\xE4nde.wsw")), QStringLiteral("Zählerstände.wsw"));
        // C3 A4 is valid UTF-8, so it reads as ä and not as two 8-bit characters.
        QCOMPARE(fromAnsiOrUtf8(QByteArray("Z\xC3\xA4hler.wsw")), QStringLiteral("Zähler.wsw"));
        QCOMPARE(fromAnsiOrUtf8(QByteArray("\xED\xA0\x80")), fromAnsi(QByteArray("\xED\xA0\x80"))); // a surrogate
        QCOMPARE(fromAnsiOrUtf8(QByteArray("\xC0\xAF")), fromAnsi(QByteArray("\xC0\xAF")));         // overlong
        // A single byte of 0x80 or above is never valid UTF-8, so each of the 256 one-character
        // texts stays one 8-bit byte and reads back unchanged.
        for (int b = 0; b < 256; ++b) {
            const QString text = fromAnsi(QByteArray(1, char(b)));
            QCOMPARE(fromAnsiOrUtf8(toAnsiOrUtf8(text)), text);
            QCOMPARE(toAnsiOrUtf8(text), QByteArray(1, char(b)));
        }
        // fitsAnsi is true when every character has a Windows-1252 byte; a literal "?" counts as
        // fitting.
        QVERIFY(fitsAnsi(QStringLiteral("Zähler ?")));
        QVERIFY(!fitsAnsi(QStringLiteral("Łódź")));
    }

    void encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("base64");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("one char, two pads") << "a"
                                            << "YQ==";
        QTest::newRow("two chars, one pad") << "ab"
                                            << "YWI=";
        QTest::newRow("three chars, no pad") << "abc"
                                             << "YWJj";
        QTest::newRow("e acute is one byte") << QStringLiteral("é") << "6Q==";
        QTest::newRow("euro is byte 80") << QStringLiteral("€") << "gA==";
        // A leading "~" marks a UTF-8 payload. Ω is CE A9 in UTF-8, which encodes as "zqk=".
        QTest::newRow("outside the code page is UTF-8 behind the mark") << QStringLiteral("Ω") << "~zqk=";
        // One character outside the code page (ł) moves the whole text to UTF-8. The € then
        // becomes E2 82 AC instead of 0x80.
        QTest::newRow("mixed text goes whole in UTF-8") << QStringLiteral("hasło€") << "~aGFzxYJv4oKs";
        // The mark, not the look of the bytes, says UTF-8: 8-bit text stays 8-bit whatever it is.
        QTest::newRow("Latin text that would read as UTF-8 keeps its 8-bit bytes") << QStringLiteral("Ã©") << "w6k=";
        // The text's Windows-1252 bytes happen to be EF BB BF. They are encoded as they are, with
        // no "~", so the mark alone decides UTF-8.
        QTest::newRow("Latin text that begins as the UTF-8 mark keeps its 8-bit bytes")
            << QStringLiteral("ï»¿pw") << QString::fromLatin1(QByteArray("\xEF\xBB\xBFpw").toBase64());
        // 100 bytes form 34 groups, giving 136 characters on one line with no breaks inserted.
        QTest::newRow("long text has no line breaks")
            << QString(100, QLatin1Char('x')) << QString::fromLatin1(QByteArray(100, 'x').toBase64());
    }
    void encode()
    {
        QFETCH(QString, text);
        QFETCH(QString, base64);
        QCOMPARE(Base64Encode(text), base64);
    }

    void decode_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("padded") << "YQ=="
                                << "a";
        QTest::newRow("one pad") << "YWI="
                                 << "ab";
        QTest::newRow("euro") << "gA==" << QStringLiteral("€");
        QTest::newRow("UTF-8 behind the mark") << "~aGFzxYJv4oKs" << QStringLiteral("hasło€");
        // What an earlier version stored is its 8-bit bytes, also where they would read as UTF-8.
        QTest::newRow("unmarked bytes that read as UTF-8 are 8-bit")
            << "aGFzxYJv4oKs" << fromAnsi(QByteArray("has\xC5\x82o\xE2\x82\xAC"));
        QTest::newRow("earlier c3 a9 is two characters") << "w6k=" << QStringLiteral("Ã©");
        QTest::newRow("earlier bytes that begin as the UTF-8 mark")
            << QString::fromLatin1(QByteArray("\xEF\xBB\xBFpw").toBase64()) << QStringLiteral("ï»¿pw");
        // "~" followed by nothing decodes to an empty text.
        QTest::newRow("the mark alone") << "~"
                                        << "";
        // "~" is accepted only at the very start. Anywhere else, or a second time, the whole
        // result is empty.
        QTest::newRow("the mark inside") << "YQ==~YQ=="
                                         << "";
        QTest::newRow("the mark twice") << "~~YQ=="
                                        << "";
        // E9 80 is not valid UTF-8 and has no mark, so it reads as the two 8-bit characters é and
        // €.
        QTest::newRow("8-bit bytes that are no UTF-8") << "6YA=" << QStringLiteral("é€");
        // The lone "Z" after the last full group cannot form a byte and is dropped.
        QTest::newRow("rest after the last group ignored") << "YWJjZ"
                                                           << "abc";
        // Padding does not end decoding: "YQ==" gives "a", then "YWI=" gives "ab".
        QTest::newRow("padded groups one after the other") << "YQ==YWI="
                                                           << "aab";
        // A blank, a line break, "-" or a non-Latin character anywhere makes the whole result
        // empty instead of being skipped.
        QTest::newRow("blank inside") << "YW Jj"
                                      << "";
        QTest::newRow("line break at the end") << "YWJj\r\n"
                                               << "";
        QTest::newRow("character outside the alphabet") << "YW-j"
                                                        << "";
        QTest::newRow("non-latin character") << QStringLiteral("YWJ€") << "";
    }
    void decode()
    {
        QFETCH(QString, base64);
        QFETCH(QString, text);
        QCOMPARE(Base64Decode(base64), text);
    }

    // Every byte value survives Base64 through the Windows-1252 text, alone and in every position
    // of a group, and the encoding is standard Base64 of those bytes.
    void base64EveryByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, char(b));
            const QString text = fromAnsi(one);
            QCOMPARE(Base64Encode(text), QString::fromLatin1(one.toBase64()));
            QCOMPARE(Base64Decode(Base64Encode(text)), text);
            all.append(char(b));
        }
        // Dropping 0, 1 or 2 leading bytes moves each byte value through each of the three
        // positions in a Base64 group.
        for (int shift = 0; shift < 3; ++shift) {
            const QByteArray bytes = all.mid(shift);
            const QString text = fromAnsi(bytes);
            QCOMPARE(Base64Encode(text), QString::fromLatin1(bytes.toBase64()));
            QCOMPARE(Base64Decode(Base64Encode(text)), text);
        }
    }

    void loHiBytes_data()
    {
        QTest::addColumn<qint32>("value");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("255") << 255 << 255 << 0;
        QTest::newRow("256") << 256 << 0 << 1;
        // 0x1234 splits into lo 0x34 (52) and hi 0x12 (18).
        QTest::newRow("4660 = 0x1234") << 4660 << 0x34 << 18;
        // -1 is all ones, so both bytes are 255.
        QTest::newRow("-1") << -1 << 255 << 255;
        QTest::newRow("32768") << 32768 << 0 << 128;
        QTest::newRow("-32768") << -32768 << 0 << 128;
        QTest::newRow("65280") << 65280 << 0 << 255;
        QTest::newRow("65535") << 65535 << 255 << 255;
        // 32768, -32768 and 65536 all give hi 128 and lo 0.
        QTest::newRow("65536 sets the top bit") << 65536 << 0 << 128;
    }
    void loHiBytes()
    {
        QFETCH(qint32, value);
        QFETCH(int, lo);
        QFETCH(int, hi);
        QCOMPARE(int(LoByte(value)), lo);
        QCOMPARE(int(HiByte(value)), hi);
    }

    void words()
    {
        // The first argument is the high byte: MakeWord(0x12, 0x34) is 0x1234, which is 4660.
        QCOMPARE(MakeWord(0x12, 0x34), 4660);
        QCOMPARE(MakeWord(255, 255), 65535);
        // BytesToWord reads the low byte first, so 34 12 gives 4660.
        QCOMPARE(BytesToWord(QByteArray("\x34\x12", 2)), 4660);
        // Only the first two bytes are read; the trailing 07 is ignored.
        QCOMPARE(BytesToWord(QByteArray("\xFF\x00\x07", 3)), 255);
        // The length prefix of a record: written with LoByte/HiByte, read back with BytesToWord.
        for (qint32 n : {0, 1, 255, 256, 1000, 65535}) {
            QByteArray prefix;
            prefix.append(char(LoByte(n))).append(char(HiByte(n)));
            QCOMPARE(BytesToWord(prefix), n);
        }
        // Fewer than two bytes raises VbError number 9 instead of returning a value.
        try {
            BytesToWord(QByteArray(1, 'x'));
            QFAIL("one byte is not a word");
        } catch (const VbError& e) {
            QCOMPARE(e.number(), 9);
        }
    }

    void bits_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("set");
        QTest::newRow("5 bit 0") << 5 << 0 << true;
        QTest::newRow("5 bit 1") << 5 << 1 << false;
        QTest::newRow("5 bit 2") << 5 << 2 << true;
        QTest::newRow("128 bit 7") << 128 << 7 << true;
        QTest::newRow("127 bit 7") << 127 << 7 << false;
    }
    // Bits count from 0 at the least significant end: 5 is binary 101, so bits 0 and 2 are set.
    void bits()
    {
        QFETCH(int, value);
        QFETCH(int, bit);
        QFETCH(bool, set);
        QCOMPARE(IsBitSet(quint8(value), quint8(bit)), set);
    }

    // Bit numbers run from 0 to 7. Asking for bit 8 raises VbError number 6.
    void bitNumberAboveSevenOverflows()
    {
        try {
            IsBitSet(1, 8);
            QFAIL("bit 8 accepted");
        } catch (const VbError& e) {
            QCOMPARE(e.number(), 6);
        }
    }

    void binArr2Str_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("stopAtNul");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<bool>("keep255");
        QTest::addColumn<QString>("result");
        const QByteArray abc("ABC");
        // With asText false, each byte is written as a decimal number with no separator: 1, 23 and
        // 4 give "1234". A start and length of -1 take the whole array.
        QTest::newRow("numbers joined") << QByteArray("\x01\x17\x04") << -1 << -1 << false << false << false << "1234";
        QTest::newRow("whole array as text") << abc << -1 << -1 << false << true << false << "ABC";
        // A length running past the end is clipped to the bytes that exist.
        QTest::newRow("length past the end") << abc << 0 << 10 << false << true << false << "ABC";
        QTest::newRow("start and length") << abc << 1 << 1 << false << true << false << "B";
        QTest::newRow("stop at NUL") << QByteArray("A\0B", 3) << -1 << -1 << true << true << false << "A";
        QTest::newRow("NUL kept without stop") << QByteArray("A\0B", 3) << -1 << -1 << false << true << false
                                               << QStringLiteral("A") + QChar(0) + QStringLiteral("B");
        // Byte 255 is dropped from text unless keep255 is set. As a number it still appears as
        // "255".
        QTest::newRow("255 dropped") << QByteArray("A\xFF"
                                                   "B")
                                     << -1 << -1 << false << true << false << "AB";
        QTest::newRow("255 kept") << QByteArray("A\xFF"
                                                "B")
                                  << -1 << -1 << false << true << true << QStringLiteral("A\u00FFB");
        QTest::newRow("255 as number") << QByteArray("\xFF") << -1 << -1 << false << false << false << "255";
        // Text bytes are read as Windows-1252, so 0x80 becomes €.
        QTest::newRow("ANSI character") << QByteArray("\x80") << -1 << -1 << false << true << true
                                        << QStringLiteral("€");
        QTest::newRow("empty array") << QByteArray() << -1 << -1 << false << true << true << "";
        QTest::newRow("zero length") << abc << 0 << 0 << false << true << true << "";
    }
    void binArr2Str()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, stopAtNul);
        QFETCH(bool, asText);
        QFETCH(bool, keep255);
        QFETCH(QString, result);
        QCOMPARE(BinArr2Str(bytes, start, length, stopAtNul, asText, keep255), result);
        // None of these inputs, including a length past the end, writes an error log entry.
        QVERIFY(!QFile::exists(errorLogPath()));
    }
};

// Runs under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBytes)
#include "tst_bytes.moc"
