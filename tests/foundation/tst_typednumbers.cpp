// A whole number as the operator types it, in the system languages the program meets: the group
// separators and digits of each, and every text that is no whole number refused, never read as its
// leading digits.
#include "platform/TypedNumbers.h"
#include "tests/support/TestSeams.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

const std::optional<qint64> none = std::nullopt;

} // namespace

class TestTypedNumbers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTestSeams(); }
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    void readsAsTheLanguageWrites_data();
    void readsAsTheLanguageWrites();
    void defaultLanguageIsTheProgramDefault();
    void languageWritesItsOwnNumbersBack_data();
    void languageWritesItsOwnNumbersBack();
};

void TestTypedNumbers::readsAsTheLanguageWrites_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<qint64>>("value");
    const QString nbsp(QChar(0x00A0)), nnbsp(QChar(0x202F));
    struct Row {
        const char* locale;
        QString typed;
        std::optional<qint64> value;
    };
    const Row rows[] = {
        // Plain digits read the same everywhere, blanks around them ignored.
        {"C", QStringLiteral("1500"), 1500},
        {"C", QStringLiteral("  1500\t"), 1500},
        {"C", nbsp + QStringLiteral("1500") + nnbsp, 1500},
        {"C", QStringLiteral("0"), 0},
        {"C", QStringLiteral("-5"), -5},
        {"C", QStringLiteral("+5"), 5},
        {"C", QString(QChar(0x2212)) + QStringLiteral("5"), -5},
        {"C", QStringLiteral("0080"), 80},
        // English-style grouping in C; German grouping is no number there.
        {"C", QStringLiteral("1,500"), 1500},
        {"C", QStringLiteral("8,081"), 8081},
        {"C", QStringLiteral("1,234,567"), 1234567},
        {"C", QStringLiteral("1.500"), none},
        {"C", QStringLiteral("1.5"), none},
        {"C", QStringLiteral("1,50"), none},
        {"C", QStringLiteral("15,00"), none},
        {"C", QStringLiteral("1500,000"), none},
        {"C", QStringLiteral("1,500,00"), none},
        {"C", QStringLiteral(",500"), none},
        {"C", QStringLiteral("1,"), none},
        {"C", QStringLiteral("1,,500"), none},
        {"C", QStringLiteral("1 500"), none},
        {"C", QStringLiteral("12abc"), none},
        {"C", QStringLiteral("abc"), none},
        {"C", QString(), none},
        {"C", QStringLiteral("   "), none},
        {"C", QStringLiteral("-"), none},
        {"C", QStringLiteral("- 5"), none},
        {"C", QStringLiteral("1e3"), none},
        {"C", QStringLiteral("&H10"), none},
        {"C", QStringLiteral("5-"), none},
        {"C", QStringLiteral("999999999999999"), 999999999999999},
        {"C", QStringLiteral("1000000000000000"), none},
        {"C", QStringLiteral("99999999999999999999999"), none},
        // Digits of other scripts, in any language.
        {"C", QStringLiteral("१५००"), 1500},
        {"C", QStringLiteral("١٥٠٠"), 1500},
        {"C", QStringLiteral("๑๕๐๐"), 1500},
        {"C", QStringLiteral("１５００"), 1500},
        {"C", QStringLiteral("۱۵۰۰"), 1500},
        // Digits beyond the basic plane, each written as a surrogate pair: mathematical bold and
        // monospace digits, Chakma and Adlam digits. Half a pair, or a pair that is no digit, is no
        // number.
        {"C", QStringLiteral("\U0001D7CF\U0001D7D3\U0001D7CE\U0001D7CE"), 1500},
        {"C", QStringLiteral("\U0001D7F7\U0001D7FB\U0001D7F6\U0001D7F6"), 1500},
        {"C", QStringLiteral("\U0001D7CF,\U0001D7D3\U0001D7CE\U0001D7CE"), 1500},
        {"C", QStringLiteral("-\U0001D7D5"), -7},
        {"C", QStringLiteral("\U00011137\U0001113B\U00011136\U00011136"), 1500},
        {"C", QStringLiteral("\U0001E951\U0001E950"), 10},
        {"C", QStringLiteral("1") + QChar(0xD835), none},
        {"C", QString(QChar(0xD835)) + QStringLiteral("1"), none},
        {"C", QStringLiteral("1") + QChar(0xDFCE), none},
        {"C", QStringLiteral("1\U0001F600"), none},
        {"C", QStringLiteral("\U0001D7CF,\U0001D7D3\U0001D7CE"), none},
        // German: full stop groups, comma is the decimal point.
        {"de_DE", QStringLiteral("1.500"), 1500},
        {"de_DE", QStringLiteral("300.000"), 300000},
        {"de_DE", QStringLiteral("1500"), 1500},
        {"de_DE", QStringLiteral("1,500"), none},
        {"de_DE", QStringLiteral("8,081"), none},
        {"de_DE", QStringLiteral("1,5"), none},
        {"de_DE", QStringLiteral("1.50"), none},
        {"de_DE", QStringLiteral("१.५००"), 1500},
        // French: a narrow no-break space groups; any space is taken for it.
        {"fr_FR", QStringLiteral("1") + nnbsp + QStringLiteral("500"), 1500},
        {"fr_FR", QStringLiteral("1") + nbsp + QStringLiteral("500"), 1500},
        {"fr_FR", QStringLiteral("1 500"), 1500},
        {"fr_FR", QStringLiteral("1 000 000"), 1000000},
        {"fr_FR", QStringLiteral("1,500"), none},
        {"fr_FR", QStringLiteral("1.500"), none},
        {"fr_FR", QStringLiteral("1 50"), none},
        {"fr_FR", QStringLiteral("1  500"), none},
        // Russian: a no-break space groups.
        {"ru_RU", QStringLiteral("1") + nbsp + QStringLiteral("500"), 1500},
        {"ru_RU", QStringLiteral("1 500"), 1500},
        {"ru_RU", QStringLiteral("1,500"), none},
        {"ru_RU", QStringLiteral("1.500"), none},
        // Egyptian Arabic: Arabic-Indic digits, its own separator, its sign with a direction mark.
        {"ar_EG", QStringLiteral("١٥٠٠"), 1500},
        {"ar_EG", QStringLiteral("١٬٥٠٠"), 1500},
        {"ar_EG", QStringLiteral("1500"), 1500},
        {"ar_EG", QStringLiteral("١٬٥٠٠٬٠٠٠"), 1500000},
        {"ar_EG", QString(QChar(0x061C)) + QStringLiteral("-١٠"), -10},
        {"ar_EG", QStringLiteral("١٫٥"), none},
        {"ar_EG", QStringLiteral("1,500"), none},
        {"ar_EG", QStringLiteral("١٬٥٠"), none},
        // Hindi: Devanagari or ASCII digits, the Indian grouping of twos above the thousands.
        {"hi_IN", QStringLiteral("१५००"), 1500},
        {"hi_IN", QStringLiteral("१०"), 10},
        {"hi_IN", QStringLiteral("1,500"), 1500},
        {"hi_IN", QStringLiteral("१,५००"), 1500},
        {"hi_IN", QStringLiteral("1,00,000"), 100000},
        {"hi_IN", QStringLiteral("12,34,567"), 1234567},
        {"hi_IN", QStringLiteral("1.500"), none},
        {"hi_IN", QStringLiteral("1,000,000"), none},
        {"hi_IN", QStringLiteral("१०.५"), none},
        // Turkish groups like German; Thai like English, with its own digits.
        {"tr_TR", QStringLiteral("1.500"), 1500},
        {"tr_TR", QStringLiteral("1,5"), none},
        {"th_TH", QStringLiteral("๑,๕๐๐"), 1500},
        {"th_TH", QStringLiteral("1.500"), none},
        // Chakma: its own digits (two code units each) in the Indian grouping.
        {"ccp", QStringLiteral("\U00011137,\U0001113B\U00011136\U00011136"), 1500},
        {"ccp", QStringLiteral("\U00011137,\U00011136\U00011136,\U00011136\U00011136\U00011136"), 100000},
        {"ccp", QStringLiteral("1,00,000"), 100000},
        {"ccp", QStringLiteral("\U00011137\U0001113B\U00011136\U00011136"), 1500},
        {"ccp", QStringLiteral("\U00011137,\U0001113B\U00011136"), none},
        {"ccp", QStringLiteral("\U00011137\U0001113B,\U00011136\U00011136"), none},
        {"ccp", QStringLiteral("1,000,000"), none},
    };
    for (const Row& row : rows)
        QTest::addRow("%s %s", row.locale, qPrintable(row.typed))
            << QString::fromLatin1(row.locale) << row.typed << row.value;
}

void TestTypedNumbers::readsAsTheLanguageWrites()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(std::optional<qint64>, value);
    QCOMPARE(readTypedWholeNumber(typed, QLocale(locale)), value);
}

void TestTypedNumbers::defaultLanguageIsTheProgramDefault()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QCOMPARE(readTypedWholeNumber(QStringLiteral("1.500")), std::optional<qint64>(1500));
    QCOMPARE(readTypedWholeNumber(QStringLiteral("1,500")), none);
    QLocale::setDefault(QLocale(QStringLiteral("C")));
    QCOMPARE(readTypedWholeNumber(QStringLiteral("1,500")), std::optional<qint64>(1500));
    QCOMPARE(readTypedWholeNumber(QStringLiteral("1.500")), none);
}

void TestTypedNumbers::languageWritesItsOwnNumbersBack_data()
{
    QTest::addColumn<QString>("locale");
    for (const char* name : {"C", "de_DE", "fr_FR", "ru_RU", "ar_EG", "hi_IN", "th_TH", "tr_TR", "ja_JP", "en_US",
                             "de_CH", "en_IN", "bn_BD", "fa_IR", "mr_IN", "ccp"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Whatever a language writes for a whole number (grouped or not, in its own digits) reads back as
// that number.
void TestTypedNumbers::languageWritesItsOwnNumbersBack()
{
    QFETCH(QString, locale);
    QLocale grouped(locale);
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    QLocale plain(locale);
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    for (const qint64 n : {qint64(0), qint64(7), qint64(80), qint64(200), qint64(1500), qint64(32767), qint64(100000),
                           qint64(1234567), qint64(-1500), qint64(999999999999999)}) {
        QCOMPARE(readTypedWholeNumber(grouped.toString(n), grouped), std::optional<qint64>(n));
        QCOMPARE(readTypedWholeNumber(plain.toString(n), grouped), std::optional<qint64>(n));
    }
}

QTEST_GUILESS_MAIN(TestTypedNumbers)
#include "tst_typednumbers.moc"
