// Message boxes, shell opening, file dialogs, printing, password protection and the autostart entry.
#include "TempFolders.h"
#include "core/modDLG.h"
#include "core/modReg.h"
#include "core/modShellExecuteEx.h"
#include "platform/Autostart.h"
#include "platform/PasswordProtection.h"
#include "platform/Printing.h"
#include "platform/ProgramFolder.h"
#include "platform/widgets/UiSeams.h"
#include "tests/support/ProgramServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QAbstractButton>

namespace {
// A one-character string holding NUL. The dialog functions return a filter as a description and a
// pattern separated by NUL, so expected values are built from it.
const QString kNul(QChar(0));
}

class TestPlatformSeams : public QObject {
    Q_OBJECT

private:
    TempFolders m_folders;

    // Writes the content into a new file in the test folders and returns its path. The path is
    // returned even if the file could not be opened.
    QString makeFile(const QString& name, const QByteArray& content = "x")
    {
        const QString path = m_folders.file(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
        return path;
    }

private slots:
    void initTestCase() { installTestServices(); }
    // Clears the journal-file, queued-answer and PDF variables and turns journal mode on, so
    // boxes, dialogs, opens and prints are recorded instead of shown. It then empties the
    // in-memory journal. Tests that turn journal mode off set it back themselves.
    void init()
    {
        m_folders.reset();
        qunsetenv("TESSARO_JOURNAL_FILE");
        qunsetenv("TESSARO_JOURNAL_ANSWERS");
        qunsetenv("TESSARO_PRINT_TO_PDF");
        qputenv("TESSARO_TEST_JOURNAL", "1");
        ui::clearJournal();
    }

    // ---- Message boxes -------------------------------------------------------------------------

    void defaultAnswers_data()
    {
        // With no answer queued, a journalled box returns the given default button. Without one it
        // returns the affirmative button of its set: Ok, Yes or Retry in these rows.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << int(QMessageBox::Ok) << int(QMessageBox::NoButton) << int(QMessageBox::Ok);
        QTest::newRow("yes/no") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::NoButton)
                                << int(QMessageBox::Yes);
        QTest::newRow("yes/no default no")
            << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No) << int(QMessageBox::No);
        QTest::newRow("ok/cancel") << int(QMessageBox::Ok | QMessageBox::Cancel) << int(QMessageBox::NoButton)
                                   << int(QMessageBox::Ok);
        QTest::newRow("retry/cancel") << int(QMessageBox::Retry | QMessageBox::Cancel) << int(QMessageBox::NoButton)
                                      << int(QMessageBox::Retry);
    }
    void defaultAnswers()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, answer);
        const auto result = ui::messageBox(nullptr, QMessageBox::Question, "Caption", "Text",
                                           QMessageBox::StandardButtons(buttons),
                                           QMessageBox::StandardButton(defaultButton));
        QCOMPARE(int(result), answer);
        // Each box adds exactly one journal entry of kind "msgbox", holding its caption and text.
        QCOMPARE(ui::journal().size(), 1);
        QCOMPARE(ui::journal().first().kind, QStringLiteral("msgbox"));
        QCOMPARE(ui::journal().first().caption, QStringLiteral("Caption"));
        QCOMPARE(ui::journal().first().text, QStringLiteral("Text"));
    }

    void queuedAnswersInOrder()
    {
        // Queued answers are used first in, first out, one per box. Once the queue is empty, the
        // third box falls back to its default answer, Yes.
        ui::queueAnswer(QMessageBox::No);
        ui::queueAnswer(QMessageBox::Cancel);
        const auto buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        QCOMPARE(ui::messageBox(nullptr, QMessageBox::Question, "c", "1", buttons), QMessageBox::No);
        QCOMPARE(ui::messageBox(nullptr, QMessageBox::Question, "c", "2", buttons), QMessageBox::Cancel);
        QCOMPARE(ui::messageBox(nullptr, QMessageBox::Question, "c", "3", buttons), QMessageBox::Yes);
        // The journal records the answer by the button's name.
        QCOMPARE(ui::journal().at(0).answer, QStringLiteral("No"));
    }

    // Outside journal mode a program with windows shows a real box, modal to the window of the
    // object that asks; the answer is the button clicked and nothing is journalled.
    void realMessageBox()
    {
        qputenv("TESSARO_TEST_JOURNAL", "0");
        QWidget owner;
        QObject asker(&owner);
        QString seenText;
        QWidget* seenParent = nullptr;
        // messageBox runs a modal loop, so this timer fires inside it. It finds the visible box
        // that has a No button, records the box's text and parent, and clicks No, which ends the
        // loop with that answer.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || !box->button(QMessageBox::No))
                    continue;
                poll.stop();
                seenText = box->text();
                seenParent = box->parentWidget();
                box->button(QMessageBox::No)->click();
                return;
            }
        });
        poll.start(20);
        const ui::Button answer = ui::messageBox(&asker, ui::Question, "Caption", "Delete it?", ui::Yes | ui::No);
        qputenv("TESSARO_TEST_JOURNAL", "1");
        QCOMPARE(answer, ui::No);
        QCOMPARE(seenText, QStringLiteral("Delete it?"));
        // The asker is a plain QObject, so the box's parent is the widget that owns it.
        QCOMPARE(seenParent, &owner);
        QVERIFY(ui::journal().isEmpty());
    }

    // A test of a real executable reads the journal from a file and queues answers by variable.
    // A popup menu picks the queued entries in turn, through the entry's own action; a disabled or
    // missing entry, or none queued, picks nothing.
    void popupPicksQueuedEntries()
    {
        QMenu menu;
        menu.setObjectName(QStringLiteral("mnuTest"));
        QStringList triggered;
        for (const char* text : {"First", "Second", "Off"}) {
            QAction* a = menu.addAction(QString::fromLatin1(text));
            connect(a, &QAction::triggered, this, [&triggered, a] { triggered << a->text(); });
        }
        menu.addSeparator();
        // Index 2 is "Off"; the separator is added after the three actions, so it does not move
        // them.
        menu.actions().at(2)->setEnabled(false);
        ui::queuePopupPick(QStringLiteral("Second"));
        ui::queuePopupPick(QStringLiteral("Off"));
        ui::queuePopupPick(QStringLiteral("Missing"));
        // Four popups: the first picks "Second", which triggers its action. The next two pick
        // nothing because "Off" is disabled and "Missing" does not exist. The last finds the queue
        // empty.
        for (int i = 0; i < 4; ++i)
            ui::popupMenu(&menu, QPoint(10, 10));
        QCOMPARE(triggered, QStringList{"Second"});
        QVERIFY(!menu.isVisible());
        const QList<ui::JournalEntry> j = ui::journal();
        QCOMPARE(j.size(), 4);
        QStringList answers;
        for (const ui::JournalEntry& e : j) {
            QCOMPARE(e.kind, QStringLiteral("popup"));
            QCOMPARE(e.caption, QStringLiteral("mnuTest"));
            // The entry text lists the action texts joined by LF, without the separator, and the
            // caption is the menu's object name.
            QCOMPARE(e.text, QStringLiteral("First\nSecond\nOff"));
            answers << e.answer;
        }
        QCOMPARE(answers, (QStringList{"Second", "", "", ""}));
    }

    void journalFileAndAnswersFromEnvironment()
    {
        const QString file = m_folders.file("journal.jsonl");
        // With this variable set, each journal entry is also appended to the file as one JSON
        // object per line.
        qputenv("TESSARO_JOURNAL_FILE", file.toUtf8());
        // Answers from the variable are separated by commas and matched to buttons regardless of
        // case, so "retry" gives Retry.
        qputenv("TESSARO_JOURNAL_ANSWERS", "No,retry");
        ui::clearJournal();
        QCOMPARE(ui::messageBox(nullptr, QMessageBox::Warning, "T", "Another instance of X is already running.",
                                QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::No);
        QCOMPARE(ui::messageBox(nullptr, QMessageBox::Warning, "T", "b", QMessageBox::Retry | QMessageBox::Cancel),
                 QMessageBox::Retry);
        ui::shellOpen(makeFile("log.html"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // The split yields four pieces: two box entries, one from shellOpen, and the empty piece
        // after the final LF.
        QCOMPARE(lines.size(), 4); // three entries and the final line end
        const QJsonObject first = QJsonDocument::fromJson(lines.at(0)).object();
        QCOMPARE(first.value("kind").toString(), QStringLiteral("msgbox"));
        QCOMPARE(first.value("text").toString(), QStringLiteral("Another instance of X is already running."));
        QCOMPARE(first.value("answer").toString(), QStringLiteral("No"));
        // Each entry also records the process id of the program that wrote it.
        QCOMPARE(first.value("pid").toInteger(), QCoreApplication::applicationPid());
        QCOMPARE(QJsonDocument::fromJson(lines.at(2)).object().value("kind").toString(), QStringLiteral("open"));
    }

    // ---- Shell ---------------------------------------------------------------------------------

    void shellOpenRecords()
    {
        const QString log = makeFile("unit Software Log.html");
        // In journal mode, opening a file or a URL only records it and reports success; the entry
        // text is the path or URL exactly as given.
        QVERIFY(ui::shellOpen(log));
        QVERIFY(ui::shellOpen("https://example.invalid/page"));
        QCOMPARE(ui::journal().size(), 2);
        QCOMPARE(ui::journal().at(0).kind, QStringLiteral("open"));
        QCOMPARE(ui::journal().at(0).text, log);
        QCOMPARE(ui::journal().at(1).text, QStringLiteral("https://example.invalid/page"));
    }

    // Paths that could come from a workspace file are never run as programs.
    void shellOpenRefusesPrograms()
    {
        const QString script = makeFile("log.html.sh", "#!/bin/sh\n");
        // An executable script and a launcher file are both refused. shellOpen returns false and
        // records "open-refused" instead of "open".
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString launcher = makeFile("log.desktop", "[Desktop Entry]\n");
        QVERIFY(!ui::shellOpen(script));
        QVERIFY(!ui::shellOpen(launcher));
        QCOMPARE(ui::journal().size(), 2);
        QCOMPARE(ui::journal().at(0).kind, QStringLiteral("open-refused"));
        // The "open" verb of ShellExecuteAndWait goes through the same refusal.
        ShellExecuteAndWait(nullptr, "open", script, 5000);
        QCOMPARE(ui::journal().last().kind, QStringLiteral("open-refused"));
    }

    // ---- Printing ------------------------------------------------------------------------------

    void printToPdf_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("html log") << "unit Software Log.html"
                                  << QByteArray("<html><body><h1>Log</h1><p>caf\xE9</p></body></html>");
        QTest::newRow("text log") << "unit Software Log.txt" << QByteArray("line 1\r\nline 2\r\n");
    }
    void printToPdf()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString pdf = m_folders.file("printed.pdf");
        // This variable names the PDF file that printing writes to.
        qputenv("TESSARO_PRINT_TO_PDF", pdf.toUtf8());
        const QString file = makeFile(name, content);
        // The verb is matched regardless of case: "PRINT" here, "print" elsewhere.
        ShellExecuteAndWait(nullptr, "PRINT", file, 5000);
        QFile out(pdf);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // A PDF file always begins with the five bytes "%PDF-".
        QVERIFY(out.read(5) == "%PDF-");
        QCOMPARE(ui::journal().size(), 1);
        QCOMPARE(ui::journal().first().kind, QStringLiteral("print"));
        QCOMPARE(ui::journal().first().text, file);
    }

    // A file printed is read as the program writes it: one that is HTML by its name or by its
    // header (its first line) as 8-bit throughout, any other a line at a time, a line in UTF-8 as
    // UTF-8. Shown as HTML by its name alone.
    void printedAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        // HTML by name: the bytes are taken as 8-bit, so the two UTF-8 bytes of the é appear as
        // two characters. The entity is resolved because the text is shown as HTML.
        QTest::newRow("html log") << "u.html" << QByteArray("<html><body>Caf\xC3\xA9 &#321;</body></html>")
                                  << QStringLiteral("Caf\u00c3\u00a9 \u0141");
        // The HTML header makes this file read as 8-bit, but its .txt name shows it as plain text.
        // The entity therefore stays literal, and CRLF becomes LF.
        QTest::newRow("text file with an html header")
            << "u.txt" << QByteArray("<HTML>Caf\xC3\xA9 &#321;\r\n<tr>x</tr>\r\n")
            << QStringLiteral("<HTML>Caf\u00c3\u00a9 &#321;\n<tr>x</tr>");
        // Read a line at a time: the first line is not valid UTF-8 and is taken as 8-bit, while
        // the second is valid UTF-8 and is decoded as UTF-8.
        QTest::newRow("plain log") << "u.txt"
                                   << QByteArray("Caf\xE9\r\n\xC5\x81\xC3\xB3"
                                                 "d\xC5\xBA\r\n")
                                   << QStringLiteral("Caf\u00e9\n\u0141\u00f3d\u017a");
    }
    void printedAsWritten()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        // Static, so the lambda below, which captures nothing, can reach it; it is cleared for
        // each row.
        static QString printed;
        printed.clear();
        setDocumentPrinter([](QTextDocument& document, const QString&, const QString&) {
            printed = document.toPlainText();
            return true;
        });
        // Reinstalls the widget showers when the function ends, even after a failed comparison, so
        // the replaced printer does not reach later tests.
        const auto restore = qScopeGuard([] { ui::installWidgetShowers(); });
        qputenv("TESSARO_PRINT_TO_PDF", m_folders.file("printed.pdf").toUtf8());
        ShellExecuteAndWait(nullptr, "print", makeFile(name, content), 5000);
        // Trimmed, so the trailing line end that the document adds does not matter.
        QCOMPARE(printed.trimmed(), shown);
    }

    void printWithoutPdfOnlyRecords()
    {
        const QString file = makeFile("a.txt");
        // With no PDF variable set, printing only records. A missing file and the "explore" verb
        // record nothing, and no output file is written beside a.txt.
        ShellExecuteAndWait(nullptr, "print", file, 5000);
        ShellExecuteAndWait(nullptr, "print", m_folders.file("missing.txt"), 5000);
        ShellExecuteAndWait(nullptr, "explore", file, 5000);
        QCOMPARE(ui::journal().size(), 1);
        QCOMPARE(ui::journal().first().kind, QStringLiteral("print"));
        QCOMPARE(QDir(m_folders.home()).entryList(QDir::Files), QStringList{"a.txt"});
    }

    // ---- File dialogs --------------------------------------------------------------------------

    void filterLookup_data()
    {
        // The index counts description-and-pattern pairs from 1; past the last pair, or on an
        // empty filter, the result is empty.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("pair");
        const QString ws = "Workspace File (*.wsw)" + kNul + "*.wsw" + kNul + "All files (*.*)" + kNul + "*.*";
        QTest::newRow("first") << ws << 1 << "Workspace File (*.wsw)" + kNul + "*.wsw";
        QTest::newRow("second") << ws << 2 << "All files (*.*)" + kNul + "*.*";
        QTest::newRow("past the end") << ws << 3 << "";
        QTest::newRow("empty") << "" << 1 << "";
        // Trailing NULs add no pairs.
        QTest::newRow("trailing NULs") << ws + kNul + kNul << 2 << "All files (*.*)" + kNul + "*.*";
    }
    void filterLookup()
    {
        QFETCH(QString, filter);
        QFETCH(int, index);
        QFETCH(QString, pair);
        QCOMPARE(FilterLookup(filter, index), pair);
    }

    void trimAtNull()
    {
        // The string is cut at its first NUL, so a leading NUL gives an empty string.
        QCOMPARE(TrimAtNull("abc" + kNul + kNul), QStringLiteral("abc"));
        QCOMPARE(TrimAtNull("abc"), QStringLiteral("abc"));
        QCOMPARE(TrimAtNull(kNul + "x"), QString());
    }

    void cancelledDialogs()
    {
        QString name = "/x/a.wsw", title, filter = "Workspace File (*.wsw)|*.wsw|All files (*.*)|*.*";
        qint32 index = 2, flags = 0x80004;
        bool readOnly = false;
        // In journal mode with no file name queued, the dialog counts as cancelled. It returns
        // false and clears name, title, filter and flags. The open dialog sets the index to -1,
        // while the save dialog below sets it to 0.
        QVERIFY(!OpenDialog(name, title, true, false, readOnly, true, filter, index, "", "Open Workspace", "wsw",
                            nullptr, flags));
        QCOMPARE(name, QString());
        QCOMPARE(title, QString());
        QCOMPARE(filter, QString());
        QCOMPARE(index, -1);
        QCOMPARE(flags, 0);

        name = "/x/a.wsw";
        filter = "Workspace File (*.wsw)|*.wsw";
        index = 1;
        flags = 0x80006;
        QVERIFY(!SaveDialog(name, title, true, filter, index, "", "Save Workspace", "wsw", nullptr, flags));
        QCOMPARE(name, QString());
        QCOMPARE(index, 0);
        QCOMPARE(flags, 0);
        QCOMPARE(ui::journal().size(), 2);
        QCOMPARE(ui::journal().at(0).kind, QStringLiteral("opendialog"));
        QCOMPARE(ui::journal().at(0).caption, QStringLiteral("Open Workspace"));
        // The journal text is the file-name part of the initial name, without its folder.
        QCOMPARE(ui::journal().at(0).text, QStringLiteral("a.wsw"));
        QCOMPARE(ui::journal().at(1).kind, QStringLiteral("savedialog"));
    }

    void chosenFileAndFilter()
    {
        const QString ws = makeFile("site.wsw");
        // Queues a chosen file with filter 1 counted from 0; the index given back counts from 1,
        // so it becomes 2.
        ui::queueFileName(ws, 1);
        QString name, title, filter = "Workspace File (*.wsw)|*.wsw|All files (*.*)|*.*";
        qint32 index = 1, flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | 0x80000;
        bool readOnly = false;
        QVERIFY(OpenDialog(name, title, true, false, readOnly, true, filter, index, m_folders.home(), "Open", "wsw",
                           nullptr, flags));
        QCOMPARE(name, ws);
        QCOMPARE(title, QStringLiteral("site.wsw"));
        QCOMPARE(index, 2);
        // The returned filter is only the chosen pair, in NUL-separated form.
        QCOMPARE(filter, "All files (*.*)" + kNul + "*.*");
        // The hook and template bits are cleared, and the must-exist and hide-read-only bits are
        // set.
        QCOMPARE(flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE), 0);
        QVERIFY(flags & OFN_FILEMUSTEXIST);
        QVERIFY(flags & OFN_HIDEREADONLY);
        QVERIFY(!readOnly);
    }

    // The start folder is taken from the file name; the default extension is added.
    void saveNameRelativeToTheFileNamesFolder()
    {
        // A bare name is taken relative to the folder of the initial name, and the default
        // extension "txt" is appended, giving export.txt in that folder.
        ui::queueFileName("export");
        QString name = m_folders.home() + "/old Exported Settings.txt", title;
        QString filter = "Text Files (*.txt)|*.txt";
        qint32 index = 1, flags = 0;
        QVERIFY(SaveDialog(name, title, true, filter, index, "", "Export", "txt", nullptr, flags));
        QCOMPARE(name, m_folders.home() + "/export.txt");
        QCOMPARE(title, QStringLiteral("export.txt"));
        QCOMPARE(index, 1);
        QCOMPARE(filter, "Text Files (*.txt)" + kNul + "*.txt");
        // The save dialog sets the overwrite-prompt flag.
        QVERIFY(flags & OFN_OVERWRITEPROMPT);
    }

    // A ":" separates like "|", also inside a description.
    void colonSplitsTheFilter()
    {
        ui::queueFileName(makeFile("a.log"), 0);
        // The colon splits this filter into "Time", " logs" and "*.log". The first pair, "Time"
        // with " logs", is therefore the one returned for index 1.
        QString name, title, filter = "Time: logs|*.log";
        qint32 index = 1, flags = 0;
        bool readOnly = false;
        QVERIFY(OpenDialog(name, title, false, false, readOnly, true, filter, index, "", "Open", "", nullptr, flags));
        QCOMPARE(index, 1);
        QCOMPARE(filter, "Time" + kNul + " logs");
    }

    void mustExistRefusesMissingFile()
    {
        // The queued file does not exist, so the must-exist open fails.
        ui::queueFileName(m_folders.file("missing.wsw"));
        QString name, title, filter = "Workspace File (*.wsw)|*.wsw";
        qint32 index = 1, flags = 0;
        bool readOnly = false;
        QVERIFY(!OpenDialog(name, title, true, false, readOnly, true, filter, index, "", "Open", "", nullptr, flags));
    }

    // The real dialog gets the filters in Qt's form ("*.*" shows every file, a ":" splits).
    void realDialogFilters()
    {
        qputenv("TESSARO_TEST_JOURNAL", "0");
        const QString ws = makeFile("site.wsw");
        QStringList seenFilters;
        QString seenTitle;
        QTimer poll;
        // Finds the visible file dialog, records its filters and title, selects the second filter,
        // enters the file's name and accepts. If the name box is not found, no name is typed.
        connect(&poll, &QTimer::timeout, this, [&] {
            QFileDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    dialog = d;
            }
            if (!dialog)
                return;
            poll.stop();
            seenFilters = dialog->nameFilters();
            seenTitle = dialog->windowTitle();
            dialog->selectNameFilter(seenFilters.value(1));
            // Typed into the name box, as the operator would.
            if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
                edit->setText(QFileInfo(ws).fileName());
            static_cast<QDialog*>(dialog)->accept();
        });
        poll.start(50);
        // Never hang the suite: give up on the dialog after a while.
        QTimer::singleShot(10000, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w))
                    d->reject();
            }
        });
        QString name, title, filter = "Workspace File (*.wsw)|*.wsw|All files (*.*)|*.*";
        qint32 index = 1, flags = 0;
        bool readOnly = false;
        const bool ok = OpenDialog(name, title, true, false, readOnly, true, filter, index, m_folders.home(),
                                   "Open Workspace", "wsw", nullptr, flags);
        qputenv("TESSARO_TEST_JOURNAL", "1");
        QCOMPARE(seenTitle, QStringLiteral("Open Workspace"));
        // Each filter is shown as its description followed by its pattern in brackets, and "*.*"
        // becomes "*" so that every file is shown.
        QCOMPARE(seenFilters, QStringList({"Workspace File (*.wsw) (*.wsw)", "All files (*.*) (*)"}));
        QVERIFY(ok);
        QCOMPARE(name, ws);
        QCOMPARE(index, 2);
        QCOMPARE(filter, "All files (*.*)" + kNul + "*.*");
    }

    // ---- Program folder ------------------------------------------------------------------------

    void programFolderRule()
    {
        // At the start the program folder is the test home. A trailing separator on the override
        // is dropped.
        QCOMPARE(programFolder(), m_folders.home());
        qputenv("TESSARO_HOME", QByteArray(m_folders.home().toUtf8() + "/"));
        QCOMPARE(programFolder(), m_folders.home()); // no trailing separator
        qunsetenv("TESSARO_HOME");
        // Without the override the per-user data folder holds everything, even though the build
        // folder beside the executable is writable.
        QTemporaryDir data;
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // Without the override, the folder "tessaro" under XDG_DATA_HOME is used and created.
        QCOMPARE(programFolder(), data.path() + "/tessaro");
        QVERIFY(QFileInfo(data.path() + "/tessaro").isDir());
        QVERIFY(programFolder() != QCoreApplication::applicationDirPath());
        // A relative XDG_DATA_HOME is ignored, as the base-directory rules ask.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", data.path().toUtf8());
        qputenv("XDG_DATA_HOME", "relative/data");
        // With a relative XDG_DATA_HOME, the folder falls back to .local/share under HOME.
        QCOMPARE(programFolder(), data.path() + "/.local/share/tessaro");
        qputenv("HOME", oldHome);
        qputenv("XDG_DATA_HOME", oldData);
        QCOMPARE(executableFolder(), QCoreApplication::applicationDirPath());
        // Restores the override to the test home so that later tests see the same folder as at the
        // start.
        qputenv("TESSARO_HOME", m_folders.home().toUtf8());
    }

    // ---- Password protection -------------------------------------------------------------------

    void protectRoundTrip()
    {
        // The stored form must be recognised as protected, must not contain the plain text, and
        // must return it unchanged; the € checks non-Latin characters.
        const QString stored = protectSecret(QStringLiteral("s3cr€t pw"));
        QVERIFY(isProtectedForm(stored));
        QVERIFY(!stored.contains("s3cr"));
        QCOMPARE(unprotectSecret(stored), std::optional<QString>(QStringLiteral("s3cr€t pw")));
        QVERIFY(protectSecret("same") != protectSecret("same")); // fresh nonce each time
        // An empty secret is stored as an empty string.
        QCOMPARE(protectSecret(QString()), QString());

        const QString keyFile = m_folders.config() + "/tessaro/secret.key";
        QFileInfo key(keyFile);
        QVERIFY(key.exists());
        // The key is 32 bytes long, and neither group nor others may read or write it.
        QCOMPARE(key.size(), 32);
        QCOMPARE(key.permissions()
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                        | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    void unprotectableValues()
    {
        const QString stored = protectSecret("pw");
        QCOMPARE(unprotectSecret("YWJj"), std::nullopt); // plain Base64 from an older workspace
        QVERIFY(!isProtectedForm("YWJj"));
        QString tampered = stored;
        // Changes one character near the end of the stored form (A becomes B, anything else
        // becomes A), so the check over the stored value must fail.
        tampered[tampered.size() - 3] = tampered.at(tampered.size() - 3) == 'A' ? 'B' : 'A';
        QCOMPARE(unprotectSecret(tampered), std::nullopt);
        // A stored form cut to ten characters also fails.
        QCOMPARE(unprotectSecret(stored.left(10)), std::nullopt);
        // Another user's key (another config folder) cannot open it, and no key is made for reading.
        QTemporaryDir otherUser;
        // Points the config folder elsewhere, so a different key file is looked up.
        qputenv("XDG_CONFIG_HOME", otherUser.path().toUtf8());
        QCOMPARE(unprotectSecret(stored), std::nullopt);
        QVERIFY(!QFile::exists(otherUser.path() + "/tessaro/secret.key"));
        protectSecret("make a key");
        // Once protecting has made a key in the other folder, that new key still cannot open the
        // first value.
        QCOMPARE(unprotectSecret(stored), std::nullopt);
    }

    void unusableKeyKeptAsideUsableKeyKept()
    {
        const QString stored = protectSecret("pw");
        const QString keyFile = m_folders.config() + "/tessaro/secret.key";
        const auto bytesOf = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray usableKey = bytesOf(keyFile);
        // A second protect reads the existing key and keeps it.
        protectSecret("again");
        QCOMPARE(bytesOf(keyFile), usableKey); // a key that can be read is never replaced
        {
            QFile f(keyFile);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Five bytes cannot be a 32-byte key.
            f.write("short");
        }
        QCOMPARE(unprotectSecret(stored), std::nullopt);
        QCOMPARE(QFileInfo(keyFile).size(), 5); // reading never touches the key file

        // Protecting keeps the file that is no key aside and makes a new key.
        SecretKeyReport report;
        const QString fresh = protectSecret("new", &report);
        QVERIFY(isProtectedForm(fresh));
        QCOMPARE(unprotectSecret(fresh), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(report.failure, QString());
        // The unusable file is renamed with ".bad" and its bytes are kept. A fresh 32-byte key is
        // written in its place, and the report shows no failure.
        QVERIFY(report.keptAside.contains(keyFile + ".bad"));
        QCOMPARE(bytesOf(keyFile + ".bad"), QByteArray("short"));
        QCOMPARE(QFileInfo(keyFile).size(), 32);
        QVERIFY(bytesOf(keyFile) != usableKey);
    }

    // ---- Autostart entry -----------------------------------------------------------------------

    void autostartEntry_data()
    {
        QTest::addColumn<QString>("program");
        // Paths with blanks, quotes, backquotes, dollar signs, backslashes and percent signs must
        // come back exactly as written.
        QTest::newRow("plain") << "/opt/tessaro/bin/tessaro";
        QTest::newRow("blanks") << "/home/op/My Programs/tessaro";
        QTest::newRow("shell characters") << "/home/op/a\"b`c$d\\e%f/tessaro";
    }
    void autostartEntry()
    {
        QFETCH(QString, program);
        QCOMPARE(ReadMachineValue(kRunKey, "KelvoGui"), QString());
        // A string value under the Run key is written as a desktop file named after the value,
        // under the autostart folder of the config folder. Its Exec line quotes the program.
        WriteMachineValue(kRunKey, "KelvoGui", program, REG_SZ);
        QCOMPARE(ReadMachineValue(kRunKey, "KelvoGui"), program);
        const QString file = m_folders.config() + "/autostart/KelvoGui.desktop";
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nExec=\""));
        f.close();
        // Deleting removes the file, after which reading gives an empty string; a second delete
        // has no effect.
        DeleteMachineValue(kRunKey, "KelvoGui");
        QVERIFY(!QFile::exists(file));
        QCOMPARE(ReadMachineValue(kRunKey, "KelvoGui"), QString());
        DeleteMachineValue(kRunKey, "KelvoGui"); // nothing to delete: no effect
    }

    void otherKeysAndTypesWriteNothing()
    {
        // A key other than the Run key, a REG_DWORD value, and a name containing path parts all
        // write nothing. The autostart folder must be missing or empty afterwards.
        WriteMachineValue("SOFTWARE\\Other", "KelvoGui", "/x", REG_SZ);
        WriteMachineValue(kRunKey, "KelvoGui", 5, REG_DWORD);
        WriteMachineValue(kRunKey, "../escape", "/x", REG_SZ);
        QVERIFY(!QDir(m_folders.config() + "/autostart").exists() || QDir(m_folders.config() + "/autostart").isEmpty());
        QCOMPARE(ReadMachineValue("SOFTWARE\\Other", "KelvoGui"), QString());
    }
};

// Uses a full QApplication, because some tests show a real message box and a real file dialog.
QTEST_MAIN(TestPlatformSeams)
#include "tst_platform_seams.moc"
