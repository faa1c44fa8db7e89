#pragma once
// Seams for everything that would stop a test or leave the machine: message boxes, file dialogs,
// the shell's open/print, the beep. With TESSARO_TEST_JOURNAL set (tests set it; "0" or empty
// means unset), nothing is shown or opened: each call is appended to the journal, message boxes
// take the next queued answer (default: the box's default button, else its first button in the
// order Ok, Yes, Abort, Retry, ...), and file dialogs take the next queued file name (default:
// cancelled).
//
// A test of a real executable reads the journal from a file: with TESSARO_JOURNAL_FILE=<path> set
// as well, every entry is appended to that file as one JSON object a line:
//   {"kind":"msgbox","caption":"...","text":"...","answer":"Ok","pid":1234}
// and TESSARO_JOURNAL_ANSWERS="Yes,No,..." (button names as in QMessageBox: Ok, Cancel, Yes, No,
// Abort, Retry, Ignore, ...) queues message-box answers for that executable at its first box.
#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

namespace ui {

struct JournalEntry {
    QString kind;    // "msgbox", "open", "open-refused", "print", "beep", "opendialog", "savedialog", "popup"
    QString caption; // message box caption, file dialog title, popup menu's object name
    QString text;    // message text, or the path / URL handed to the shell, or the dialog's file name,
                     // or the popup's entries (one a line)
    QString answer;  // the button taken, the file chosen or the popup entry picked ("" = cancelled or
                     // nothing picked); empty for the others
};

QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                       const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// Opens a file or URL with the desktop's associated program (never through a shell command line).
// A local file that is executable, or a ".desktop" launcher, is refused (false, journal kind
// "open-refused"): paths can come from files the program reads, and opening must never run them.
bool shellOpen(const QString& fileOrUrl);
void beep();

bool journalEnabled();
QList<JournalEntry> journal();
void clearJournal(); // also drops queued answers and file names, and reads TESSARO_JOURNAL_ANSWERS again
void queueAnswer(QMessageBox::StandardButton answer);
// Adds an entry to the journal (and the journal file). For other seams (printing, mail hand-over).
void record(const JournalEntry& entry);
// Called after every entry is recorded (tests use it to act while a "box" is open). Empty = none.
void setJournalObserver(std::function<void(const JournalEntry&)> observer);

// ---- File dialogs ------------------------------------------------------------------------------

struct FileDialogRequest {
    bool save = false;
    QWidget* parent = nullptr;
    QString title;
    QString directory;       // initial folder ("" = the dialog's default)
    QString fileName;        // initial file name (no folder)
    QStringList nameFilters; // Qt form: "Workspace File (*.wsw)", "All files (*)"
    int filterIndex = 0;     // 0-based index into nameFilters
    QString defaultSuffix;   // without the dot
    bool mustExist = false;
    bool multiSelect = false;
    bool overwritePrompt = false;
};

struct FileDialogResult {
    bool accepted = false;
    QStringList files;   // absolute paths
    int filterIndex = 0; // 0-based index of the filter in use when the dialog closed
};

// Shows a QFileDialog, or in journal mode takes the next queued name (journal kind "opendialog" or
// "savedialog"; caption = title, text = initial file name, answer = the chosen path).
FileDialogResult runFileDialog(const FileDialogRequest& request);
// The next file dialog returns this path, with the filter (0-based) chosen; -1 keeps the request's.
// A relative path is taken relative to the dialog's initial folder.
void queueFileName(const QString& path, int filterIndex = -1);
// The next file dialog is cancelled.
void queueFileDialogCancel();

// ---- Popup menus -------------------------------------------------------------------------------

// Pops the menu up at a global position and returns at once; a picked entry triggers its action.
// In journal mode nothing is shown: the next queued entry is picked (journal kind "popup"; caption
// = the menu's object name, text = its entries, answer = the entry picked, "" for none).
void popupMenu(QMenu* menu, const QPoint& globalPos);
// The next popup menu picks the entry with this text (an entry that is missing or disabled picks
// nothing, as a click on it would); "" closes it without a pick.
void queuePopupPick(const QString& entryText);

} // namespace ui
