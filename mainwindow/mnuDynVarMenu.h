#pragma once
// The popup menu of dynamic variables offered by the "Insert" buttons beside template boxes.

#include <QString>

class QWidget;

// Shows the menu at the mouse cursor and returns the chosen caption (ending with the variable
// in square brackets), or empty text when the menu was dismissed. "Alarm Name" is greyed unless
// alarmNameEnabled.
QString ShowDynVarMenu(QWidget* ownerHwnd, bool alarmNameEnabled);
// The variable inside a chosen caption: the text after its last "[" up to its last character.
QString DynVarFromCaption(const QString& caption);
