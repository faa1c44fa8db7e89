#include "mainwindow/WindowHelpers.h"

#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"
#include "platform/widgets/UiSeams.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace {

// "A number as a whole": blanks around it, a sign, digits, a full stop and fraction, an exponent;
// the form in which every box it checks is read (the leading-number rule, which takes no group
// separator and only the full stop as decimal point), so that a number it passes is used as it
// is shown. A text holding the operator's group separator is none: "1.500" to a German reader, or
// "1,500" to an English one, is fifteen hundred, and would be read as 1.5 or 1. The operator's
// number format is the default locale (the system's, unless the program is told another).
bool isWholeNumber(const QString& text)
{
    const QString group = QLocale().groupSeparator();
    if (!group.isEmpty() && text.contains(group))
        return false;
    static const QRegularExpression re(
        QStringLiteral("^[ \\t\\n]*[+-]?[ \\t\\n]*(?=[0-9]|\\.[0-9])[0-9]*(?:\\.[0-9]*)?(?:[eEdD][+-]?[0-9]+)?\\s*$"));
    return re.match(text).hasMatch();
}

} // namespace

void SetFormBackColor(QWidget* window, const QColor& color)
{
    if (!window)
        throw VbError(91);
    auto paint = [&](QWidget* w) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, color);
        w->setPalette(palette);
        // Buttons fill with the button colour: those stay see-through and show the window's.
        w->setAutoFillBackground(w->backgroundRole() == QPalette::Window);
    };
    paint(window);
    // Labels, check boxes, option buttons, frames and picture boxes take the colour; text boxes,
    // buttons, lists and the program's own controls (subclasses) keep theirs.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->objectName().startsWith(QLatin1String("qt_")))
            continue; // Qt's own inner parts of other widgets
        const char* cls = child->metaObject()->className();
        const bool plain = qstrcmp(cls, "QWidget") == 0 || qstrcmp(cls, "QFrame") == 0;
        if (plain || qstrcmp(cls, "QLabel") == 0 || qstrcmp(cls, "QCheckBox") == 0 || qstrcmp(cls, "QRadioButton") == 0
            || qstrcmp(cls, "QGroupBox") == 0)
            paint(child);
    }
}

void ValidateInt(QLineEdit* box)
{
    StepTrap trap(QStringLiteral("ValidateInt"), QStringLiteral("Module"), QStringLiteral("modMain"));
    if (!box || box->text().isEmpty())
        return;
    bool numeric = true;
    trap.step(30, [&] { numeric = isWholeNumber(box->text()); });
    if (!numeric) {
        trap.step(40, [&] { ui::beep(); });
        trap.step(50, [&] {
            const double value = std::fabs(vbVal(box->text()));
            QString shown = numberText(value);
            // Where the full stop groups digits, a fraction would be refused again: the whole
            // number it is used as is shown instead.
            if (!isWholeNumber(shown))
                shown = numberText(std::nearbyint(value));
            box->setText(shown);
        });
        if (box->isVisible()) {
            trap.step(70, [&] { box->setFocus(); });
            trap.step(80, [&] { box->selectAll(); });
        }
        return;
    }
    trap.step(120, [&] {
        if (vbVal(box->text()) > 32767)
            box->setText(QStringLiteral("32767"));
    });
    trap.step(130, [&] {
        if (vbVal(box->text()) < 0)
            box->setText(QStringLiteral("0"));
    });
}
