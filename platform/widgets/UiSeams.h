#pragma once
// The seams of platform/UiPrompt.h for the windows: message boxes in QMessageBox's own types, popup
// menus, and the real message box, file dialog and beep behind them.
#include "platform/UiPrompt.h"

#include <QMessageBox>
#include <QPoint>

class QMenu;

namespace ui {

static_assert(int(Information) == int(QMessageBox::Information) && int(Warning) == int(QMessageBox::Warning)
              && int(Critical) == int(QMessageBox::Critical) && int(Question) == int(QMessageBox::Question));
static_assert(uint(Ok) == uint(QMessageBox::Ok) && uint(Yes) == uint(QMessageBox::Yes)
              && uint(No) == uint(QMessageBox::No) && uint(Cancel) == uint(QMessageBox::Cancel)
              && uint(Abort) == uint(QMessageBox::Abort) && uint(Retry) == uint(QMessageBox::Retry)
              && uint(Ignore) == uint(QMessageBox::Ignore) && uint(Close) == uint(QMessageBox::Close)
              && uint(RestoreDefaults) == uint(QMessageBox::RestoreDefaults));

inline QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                              const QString& text,
                                              QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                              QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    return QMessageBox::StandardButton(messageBox(static_cast<QObject*>(parent), Icon(icon), caption, text,
                                                  Buttons::fromInt(uint(buttons.toInt())), Button(defaultButton)));
}

inline void queueAnswer(QMessageBox::StandardButton answer)
{
    queueAnswer(Button(answer));
}

// Pops the menu up at a global position and returns at once; a picked entry triggers its action.
// In journal mode nothing is shown: the next queued entry is picked (journal kind "popup"; caption
// = the menu's object name, text = its entries, answer = the entry picked, "" for none).
void popupMenu(QMenu* menu, const QPoint& globalPos);

// Makes message boxes, file dialogs and the beep real outside journal mode, and installs the
// printer of printDocument (platform/Printing.h). The start routine calls it (app/main.h:
// installProgramServices), and so do the in-process tests that build windows; calling it again
// does no harm.
void installWidgetShowers();

} // namespace ui
