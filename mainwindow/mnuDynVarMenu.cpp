/*
 * Builds a two-level popup of dynamic variables with cDynMenu, shows it, and returns the chosen
 * caption; DynVarFromCaption then cuts the variable out of that caption's brackets. Top-level
 * items and the items of the six submenus each get fixed ids.
 */
#include "mainwindow/mnuDynVarMenu.h"

#include "mainwindow/cDynMenu.h"

#include <memory>

QString ShowDynVarMenu(QWidget* ownerHwnd, bool alarmNameEnabled)
{
    auto top = std::make_unique<cDynMenu>();
    top->Add(1, QStringLiteral("Site Name [%sitename]"));
    top->Add(2, QStringLiteral("Time/Date Stamp [%timestamp]"));

    struct Group {
        const char* title;
        const char* item;
        const char* variable;
        int firstId;
    };
    // Each group becomes a submenu with two items numbered from firstId. "Meter Values", for
    // example, yields ids 40 and 41 with the captions "Meter 1 [%mtrval1]" and "Meter 2
    // [%mtrval2]".
    static constexpr Group groups[] = {
        {"Meter Names", "Meter ", "%mtrname", 30},
        {"Meter Values", "Meter ", "%mtrval", 40},
        {"External Names", "External ", "%extname", 50},
        {"External Values", "External ", "%extval", 60},
        {"Custom LED Names", "Custom LED ", "%custname", 70},
        {"Custom LED Values", "Custom LED ", "%custval", 80},
    };
    // subs own the submenus, while top only receives raw pointers to them, so the submenus must
    // outlive Show.
    std::unique_ptr<cDynMenu> subs[std::size(groups)];
    for (size_t g = 0; g < std::size(groups); ++g) {
        subs[g] = std::make_unique<cDynMenu>();
        subs[g]->setCaption(QString::fromLatin1(groups[g].title));
        for (int n = 1; n <= 2; ++n) {
            const QString number = QString::number(n);
            const QString caption = QString::fromLatin1(groups[g].item) + number + QStringLiteral(" [")
                                    + QString::fromLatin1(groups[g].variable) + number + QStringLiteral("]");
            subs[g]->Add(groups[g].firstId + n - 1, caption);
        }
        // Id 0 marks a submenu entry rather than an item that can be picked.
        top->Add(0, QVariant::fromValue(subs[g].get()));
    }
    top->Add(9, QStringLiteral("Relay States [%relaystates]"));
    top->Add(10, QStringLiteral("Alarm Name [%alarmname]"));
    top->Enable(10, alarmNameEnabled);

    const QString result = top->Show(ownerHwnd);
    top.reset(); // the top menu first; it takes the attached submenus along
    return result;
}

QString DynVarFromCaption(const QString& caption)
{
    const qsizetype open = caption.lastIndexOf(QLatin1Char('['));
    if (caption.isEmpty() || open < 0)
        return QString();
    // For "Meter 1 [%mtrname1]" the "[" is at 8 and the size is 19, so mid(9, 9) gives "%mtrname1"
    // and drops the closing "]".
    return caption.mid(open + 1, caption.size() - open - 2);
}
