#pragma once
// Form helpers shared by every window, with the window and column lookups of the widgets part.
#include "platform/widgets/WidgetLookup.h"

#include <QString>

#include <optional>
#include <vector>

class QWidget;
class QLineEdit;
class QColor;

// The window and its labels, check boxes, option buttons, frames and plain containers take the
// colour (RGB(208, 224, 255) for the program's windows).
void SetFormBackColor(QWidget* window, const QColor& color);
// Checks a number box when the focus leaves it or Enter is pressed: an empty box stays empty, a
// whole number (as the operator's language writes it) beyond 0 to 32767 becomes the nearer end,
// and any other text is refused (refuseNumberBox) and left as typed. `name` is the box's caption.
void ValidateInt(QLineEdit* box, const QString& name);

// The whole number a number box holds, read as the operator's language writes it (nullopt for an
// empty box or any text that is no whole number there).
std::optional<qint64> boxWholeNumber(const QLineEdit* box);

// Refuses the text of a number box that holds no whole number: a beep, a message naming the box
// (`name`, its caption) and saying why, then the box has the focus with its text selected for
// correcting. `parent` owns the message (the box's window when null).
void refuseNumberBox(QLineEdit* box, const QString& name, QWidget* parent = nullptr);

// A number box and the caption its message names it by.
struct NamedNumberBox {
    QLineEdit* box = nullptr;
    QString name;
};
// The first of `boxes` that holds no whole number (boxWholeNumber); null when each does.
const NamedNumberBox* firstNotWholeNumber(const std::vector<NamedNumberBox>& boxes);
