#pragma once
// The switches of the dialog journal, of printing and of the shared timers' clock that tests turn
// on. The program itself never sets them: message boxes, file dialogs, the printer and the clock
// are real there. The test build of the program (tessaro-testing) and the in-process tests set the
// first two (tests/support/TestSeams.h); each is asked every time it matters, so a test may change
// its answer as it goes. Only a test that steps time by hand sets the clock.
#include <QString>
#include <QtGlobal>

#include <functional>

namespace ui {

struct JournalSwitches {
    // Journal mode (platform/UiPrompt.h): nothing is shown or opened, every call is recorded.
    std::function<bool()> enabled;
    // A file every journal entry is appended to as one JSON object a line; "" = none.
    std::function<QString()> filePath;
    // Message-box answers by button name ("Yes,No,..."), queued at the first box and again after
    // each clearJournal.
    std::function<QString()> queuedAnswers;
};
void setJournalSwitches(JournalSwitches switches);

} // namespace ui

// Where printDocument (platform/Printing.h) prints instead of the printer: a PDF file; "" = the
// printer. Unset = the printer.
void setPrintToPdf(std::function<QString()> pdfPath);

// The steady clock, in nanoseconds, that the schedule of the shared timers (platform/VbTimer.h)
// reads in place of the system's, so that a test can step time by hand; nullptr: the system's.
// Set while no shared timer runs.
void setSharedTimerClock(qint64 (*clock)());
