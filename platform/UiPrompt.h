#pragma once
// Seams for everything that would stop a test or leave the machine: message boxes, file dialogs,
// the shell's open/print, the beep. Nothing here needs Qt Widgets: the journal, queued answers and
// default answers are kept here, and showing a real box or dialog is left to showers that the
// widgets part installs (platform/widgets/UiSeams.h).
//
// In journal mode (switched on by tests only, platform/TestSwitches.h), nothing is shown or
// opened: each call is appended to the journal, message boxes take the next queued answer
// (default: the box's default button, else its first button in the order Ok, Yes, Abort, Retry,
// ...), and file dialogs take the next queued file name (default: cancelled). The same happens when
// no shower is installed or it cannot show anything (no widget application); without a shower a
// warning is written once.
//
// A test of a real executable reads the journal from a file: with a journal file switched on as
// well, every entry is appended to that file as one JSON object a line:
//   {"kind":"msgbox","caption":"...","text":"...","answer":"Ok","pid":1234}
// and answers switched on by name ("Yes,No,..."; button names: Ok, Cancel, Yes, No, Abort, Retry,
// Ignore, ...) are queued for that executable at its first box. The test build of the program
// (tessaro-testing) takes these switches from TESSARO_TEST_JOURNAL, TESSARO_JOURNAL_FILE and
// TESSARO_JOURNAL_ANSWERS (tests/support/TestSeams.h).
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace ui {

// The values are those of QMessageBox::Icon and QMessageBox::StandardButton.
enum Icon { NoIcon = 0, Information = 1, Warning = 2, Critical = 3, Question = 4 };

enum Button : unsigned {
    NoButton = 0x00000000,
    Ok = 0x00000400,
    Save = 0x00000800,
    SaveAll = 0x00001000,
    Open = 0x00002000,
    Yes = 0x00004000,
    YesToAll = 0x00008000,
    No = 0x00010000,
    NoToAll = 0x00020000,
    Abort = 0x00040000,
    Retry = 0x00080000,
    Ignore = 0x00100000,
    Close = 0x00200000,
    Cancel = 0x00400000,
    Discard = 0x00800000,
    Help = 0x01000000,
    Apply = 0x02000000,
    Reset = 0x04000000,
    RestoreDefaults = 0x08000000,
};
Q_DECLARE_FLAGS(Buttons, Button)

struct JournalEntry {
    QString kind;    // "msgbox", "notice", "open", "open-refused", "print", "beep", "opendialog", "savedialog", "popup"
    QString caption; // message box caption, file dialog title, popup menu's object name
    QString text;    // message text, or the path / URL handed to the shell, or the dialog's file name,
                     // or the popup's entries (one a line)
    QString answer;  // the button taken, the file chosen or the popup entry picked ("" = cancelled or
                     // nothing picked); empty for the others
};

// `parent`: the box is modal to the nearest window among it and its ancestors (nullptr = none).
Button messageBox(QObject* parent, Icon icon, const QString& caption, const QString& text, Buttons buttons = Ok,
                  Button defaultButton = NoButton);
// A message box with an OK button that does not wait for it: the box is shown and the call returns
// at once, so timers and polling go on while it is open; OK closes it. In journal mode nothing is
// shown and the box is recorded as kind "notice" with no answer (nobody has closed it).
void showNotice(QObject* parent, Icon icon, const QString& caption, const QString& text);
// Opens a file or URL with the desktop's associated program (never through a shell command line).
// A local file that is executable, or a ".desktop" launcher, is refused (false, journal kind
// "open-refused"): paths can come from files the program reads, and opening must never run them.
bool shellOpen(const QString& fileOrUrl);
// Opens as shellOpen does, and watches the opener: the desktop's "xdg-open" found on PATH (or the
// program set with setOpenerProgram) runs as a child process with the file or URL as its one
// argument. When nothing can be started, the opener ends with a non-zero status, or the path is
// refused, `failed` is called with the reason, later on the event loop and only while `context`
// (the opener's owner; null: the application) exists. Returns at once; false when refused or no
// opener was found. In journal mode the open is recorded, and only a program set with
// setOpenerProgram is run.
bool shellOpen(const QString& fileOrUrl, QObject* context, std::function<void(const QString& why)> failed);
// The program that the watched shellOpen runs instead of looking up "xdg-open" (empty: look it up).
// Tests set a stand-in.
void setOpenerProgram(const QString& path);
void beep();

bool journalEnabled();
QList<JournalEntry> journal();
void clearJournal(); // also drops queued answers, file names and popup picks, and queues the
                     // answers switched on by name again
void queueAnswer(Button answer);
// Adds an entry to the journal (and the journal file). For other seams (printing, mail hand-over).
void record(const JournalEntry& entry);
// Called after every entry is recorded (tests use it to act while a "box" is open). Empty = none.
void setJournalObserver(std::function<void(const JournalEntry&)> observer);

// ---- File dialogs ------------------------------------------------------------------------------

struct FileDialogRequest {
    bool save = false;
    QObject* parent = nullptr; // as for messageBox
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

// Shows a file dialog, or in journal mode takes the next queued name (journal kind "opendialog" or
// "savedialog"; caption = title, text = initial file name, answer = the chosen path).
FileDialogResult runFileDialog(const FileDialogRequest& request);
// The next file dialog returns this path, with the filter (0-based) chosen; -1 keeps the request's.
// A relative path is taken relative to the dialog's initial folder.
void queueFileName(const QString& path, int filterIndex = -1);
// The next file dialog is cancelled.
void queueFileDialogCancel();

// The next popup menu (platform/widgets/UiSeams.h) picks the entry with this text (an entry that is
// missing or disabled picks nothing, as a click on it would); "" closes it without a pick.
void queuePopupPick(const QString& entryText);

// ---- Real showers, installed by the widgets part -----------------------------------------------

struct MessageBoxRequest {
    QObject* parent = nullptr;
    Icon icon = NoIcon;
    QString caption;
    QString text;
    Buttons buttons = Ok;
    Button defaultButton = NoButton;
};

// Each returns nullopt (false for the beep) when it cannot show anything here; the journal's
// behaviour is taken then. Outside journal mode only.
using MessageBoxShower = std::optional<Button> (*)(const MessageBoxRequest& request);
using NoticeShower = bool (*)(const MessageBoxRequest& request);
using FileDialogShower = std::optional<FileDialogResult> (*)(const FileDialogRequest& request);
using Beeper = bool (*)();
void setMessageBoxShower(MessageBoxShower shower);
void setNoticeShower(NoticeShower shower);
void setFileDialogShower(FileDialogShower shower);
void setBeeper(Beeper beeper);
// The next queued popup pick, "" when none is queued.
QString takePopupPick();

} // namespace ui

Q_DECLARE_OPERATORS_FOR_FLAGS(ui::Buttons)
