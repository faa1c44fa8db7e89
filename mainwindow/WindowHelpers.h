#pragma once
// Form helpers shared by every window, with the window and column lookups of the widgets part.
#include "platform/widgets/WidgetLookup.h"

class QWidget;
class QLineEdit;
class QColor;

// The window and its labels, check boxes, option buttons, frames and plain containers take the
// colour (RGB(208, 224, 255) for the program's windows).
void SetFormBackColor(QWidget* window, const QColor& color);
// Corrects a numeric text box in place when it loses the focus (0 to 32767, beep on a non-number).
void ValidateInt(QLineEdit* box);
