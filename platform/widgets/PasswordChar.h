#pragma once
// A password box that shows a chosen character for each character typed, instead of the bullet
// the style would draw.
#include <QChar>

class QLineEdit;

// Puts the box in password mode, echoing `mask` for every character. Its text stays as typed.
void setPasswordChar(QLineEdit* box, QChar mask);
