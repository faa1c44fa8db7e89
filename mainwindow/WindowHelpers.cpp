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

// "A number as a whole" in the workstation's number format: blanks around it, a sign, digits with
// or without group separators, a decimal separator and fraction, an exponent.
bool isWholeNumber(const QString& text)
{
    const QLocale locale = QLocale::system();
    const QString group = QRegularExpression::escape(locale.groupSeparator());
    const QString point = QRegularExpression::escape(locale.decimalPoint());
    const QRegularExpression re(QStringLiteral("^\\s*[+-]?\\s*(?=[0-9]|") + point + QStringLiteral("[0-9])[0-9]*(?:")
                                + group + QStringLiteral("[0-9]*)*(?:") + point
                                + QStringLiteral("[0-9]*)?(?:[eEdD][+-]?[0-9]+)?\\s*$"));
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
        trap.step(50, [&] { box->setText(numberText(std::fabs(vbVal(box->text())))); });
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
