#pragma once
// Seams for everything that would stop a test or leave the machine: message boxes, the shell's
// open/print, the beep. With TESSARO_TEST_JOURNAL set (tests set it), nothing is shown or opened:
// each call is appended to the journal and message boxes take the next queued answer (default:
// the box's default button).
#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace ui {

struct JournalEntry {
    QString kind;    // "msgbox", "open", "print", "beep", ...
    QString caption; // message box caption
    QString text;    // message text, or the path / URL handed to the shell
};

QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                       const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// Opens a file or URL with the desktop's associated program (never through a shell command line).
bool shellOpen(const QString& fileOrUrl);
void beep();

bool journalEnabled();
QList<JournalEntry> journal();
void clearJournal();
void queueAnswer(QMessageBox::StandardButton answer);

} // namespace ui
