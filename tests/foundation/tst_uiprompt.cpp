// The message box, file dialog, beep and printing seams in a program that links no windows (this
// test links the platform alone, without Qt Widgets).
#include "platform/Printing.h"
#include "platform/UiPrompt.h"
#include "tests/support/TestSeams.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

class TestUiPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTestSeams(); }
    void init()
    {
        qunsetenv("TESSARO_JOURNAL_FILE");
        qunsetenv("TESSARO_JOURNAL_ANSWERS");
        qunsetenv("TESSARO_PRINT_TO_PDF");
        qputenv("TESSARO_TEST_JOURNAL", "1");
        ui::clearJournal();
    }

    void journalModeNeedsNoWindows()
    {
        ui::queueAnswer(ui::No);
        QCOMPARE(ui::messageBox(nullptr, ui::Question, "c", "first", ui::Yes | ui::No), ui::No);
        QCOMPARE(ui::messageBox(nullptr, ui::Warning, "c", "second", ui::Retry | ui::Cancel), ui::Retry);
        ui::queueFileName("/tmp/x.wsw");
        ui::FileDialogRequest request;
        request.save = true;
        request.title = "Save Workspace";
        QVERIFY(ui::runFileDialog(request).accepted);
        ui::beep();
        const QList<ui::JournalEntry> j = ui::journal();
        QCOMPARE(j.size(), 4);
        QCOMPARE(j.at(0).answer, QStringLiteral("No"));
        QCOMPARE(j.at(1).answer, QStringLiteral("Retry"));
        QCOMPARE(j.at(2).kind, QStringLiteral("savedialog"));
        QCOMPARE(j.at(2).answer, QStringLiteral("/tmp/x.wsw"));
        QCOMPARE(j.at(3).kind, QStringLiteral("beep"));
    }

    // Outside journal mode, with nothing installed to show a box: the default answer is taken (or a
    // queued one), the program says so once, and a dialog is cancelled.
    void withoutShowersTheDefaultIsTaken()
    {
        qputenv("TESSARO_TEST_JOURNAL", "0");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No window system part is installed"));
        const ui::Button first = ui::messageBox(nullptr, ui::Question, "c", "t", ui::Yes | ui::No, ui::No);
        QTest::failOnWarning(QRegularExpression("No window system part"));
        ui::queueAnswer(ui::Cancel);
        const ui::Button second = ui::messageBox(nullptr, ui::Question, "c", "t", ui::Ok | ui::Cancel);
        const ui::Button third = ui::messageBox(nullptr, ui::Critical, "c", "t");
        ui::FileDialogRequest request;
        request.title = "Open";
        const ui::FileDialogResult dialog = ui::runFileDialog(request);
        ui::beep();
        qputenv("TESSARO_TEST_JOURNAL", "1");
        QCOMPARE(first, ui::No);
        QCOMPARE(second, ui::Cancel);
        QCOMPARE(third, ui::Ok);
        QVERIFY(!dialog.accepted);
    }

    // Printing needs the widgets part's printer: without it a print fails, so the caller reports it.
    void withoutPrinterPrintingFails()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("out.pdf");
        QTextDocument document;
        document.setPlainText("line");
        qputenv("TESSARO_PRINT_TO_PDF", pdf.toUtf8());
        QVERIFY(!printDocument(document, "log.txt"));
        QCOMPARE(ui::journal().size(), 1);
        QCOMPARE(ui::journal().first().kind, QStringLiteral("print"));
        qputenv("TESSARO_TEST_JOURNAL", "0");
        qunsetenv("TESSARO_PRINT_TO_PDF");
        QVERIFY(!printDocument(document, "log.txt"));
        qputenv("TESSARO_TEST_JOURNAL", "1");
        QVERIFY(!QFile::exists(pdf));
        // In journal mode without a PDF file nothing is printed, and that counts as printed.
        QVERIFY(printDocument(document, "log.txt"));
    }
};

QTEST_MAIN(TestUiPrompt)
#include "tst_uiprompt.moc"
