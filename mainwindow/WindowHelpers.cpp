#include "mainwindow/WindowHelpers.h"

#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/TypedNumbers.h"
#include "platform/widgets/UiSeams.h"

#include <QLineEdit>
#include <QLocale>
#include <QWidget>

#include <cmath>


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

std::optional<qint64> boxWholeNumber(const QLineEdit* box)
{
    return box ? readTypedWholeNumber(box->text()) : std::nullopt;
}

const NamedNumberBox* firstNotWholeNumber(const std::vector<NamedNumberBox>& boxes)
{
    for (const NamedNumberBox& named : boxes) {
        if (!boxWholeNumber(named.box))
            return &named;
    }
    return nullptr;
}

void refuseNumberBox(QLineEdit* box, const QString& name, QWidget* parent)
{
    // Nobody answers a box once the program is ending: the box keeps its text and the stored value
    // stays.
    if (programEnding())
        return;
    const QLocale language;
    const QString asciiExample = QStringLiteral("1500");
    QString grouped = language.toString(qint64(1500));
    if (grouped == asciiExample) {
        QLocale withGroups = language;
        withGroups.setNumberOptions(QLocale::DefaultNumberOptions);
        grouped = withGroups.toString(qint64(1500));
    }
    const QString example = grouped == asciiExample ? asciiExample : asciiExample + QStringLiteral(" or ") + grouped;
    const QString typed = box->text().trimmed();
    const QString why = typed.isEmpty() ? QStringLiteral("The box is empty.")
                                        : QStringLiteral("\"%1\" is not a whole number.").arg(typed);
    ui::beep();
    ui::messageBox(parent ? parent : box->window(), QMessageBox::Warning, g_AppTitleVersion,
                   QStringLiteral("\"%1\" takes a whole number, such as %2. %3 It keeps its value until one is "
                                  "typed.")
                       .arg(name, example, why));
    if (box->isVisible())
        box->setFocus();
    box->selectAll();
}

void ValidateInt(QLineEdit* box, const QString& name)
{
    StepTrap trap(QStringLiteral("ValidateInt"), QStringLiteral("Module"), QStringLiteral("modMain"));
    if (!box || box->text().isEmpty())
        return;
    std::optional<qint64> value;
    trap.step(30, [&] { value = boxWholeNumber(box); });
    if (!value) {
        // Never read as its leading digits: the operator corrects it.
        trap.step(40, [&] { refuseNumberBox(box, name); });
        return;
    }
    trap.step(120, [&] {
        if (*value > 32767)
            box->setText(QStringLiteral("32767"));
    });
    trap.step(130, [&] {
        if (*value < 0)
            box->setText(QStringLiteral("0"));
    });
}
