/*
 * Gives the UiPrompt seams their widget-based showers: a modal message box, a notice box that is
 * not modal, a file dialog, a beep and the document printer. installWidgetShowers installs all of
 * them at once. Each shower first checks that the running application is a QApplication; when it
 * is not, it shows nothing and returns nullopt or false. popupMenu either pops the menu up for
 * real or, when the journal is on, records the menu's entries and triggers the queued pick without
 * showing anything.
 */
#include "platform/widgets/UiSeams.h"

#include "platform/Printing.h"
#include "platform/widgets/DocumentPrinter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>

namespace ui {
namespace {

bool widgetApplication()
{
    // A QCoreApplication without widgets fails this cast, so no window is ever built there.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The box or dialog is modal to the nearest window at or above the object that asks.
QWidget* owningWidget(QObject* object)
{
    // Walks up the parents. A null object, or a chain with no widget in it, gives nullptr, and the
    // box then has no owning window.
    for (; object; object = object->parent()) {
        if (object->isWidgetType())
            return static_cast<QWidget*>(object);
    }
    return nullptr;
}

std::optional<Button> showMessageBox(const MessageBoxRequest& request)
{
    if (!widgetApplication())
        return std::nullopt;
    // The icon and button casts hold because the header's static_asserts pin these values to
    // QMessageBox's own.
    QMessageBox box(QMessageBox::Icon(request.icon), request.caption, request.text,
                    QMessageBox::StandardButtons::fromInt(int(request.buttons.toInt())), owningWidget(request.parent));
    // NoButton leaves the choice of default button to QMessageBox.
    if (request.defaultButton != NoButton)
        box.setDefaultButton(QMessageBox::StandardButton(request.defaultButton));
    return Button(box.exec());
}

// Over its window, but not modal to it: the window stays usable while the box is open.
bool showNoticeBox(const MessageBoxRequest& request)
{
    if (!widgetApplication())
        return false;
    auto* box = new QMessageBox(QMessageBox::Icon(request.icon), request.caption, request.text, QMessageBox::Ok,
                                owningWidget(request.parent));
    // Nothing else keeps this box, so it frees itself when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return true;
}

std::optional<FileDialogResult> showFileDialog(const FileDialogRequest& request)
{
    if (!widgetApplication())
        return std::nullopt;
    FileDialogResult result;
    // A cancelled dialog returns the request's filter index unchanged, with accepted left false.
    result.filterIndex = request.filterIndex;
    QFileDialog dialog(owningWidget(request.parent), request.title, request.directory);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // mustExist matters only when opening a single file; saving always allows a new name.
    if (request.save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (request.multiSelect)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        // The index is clamped to the filters given. With 3 filters, index 5 selects the third and
        // index -1 selects the first.
        const int index = qBound(0, request.filterIndex, int(request.nameFilters.size()) - 1);
        dialog.selectNameFilter(request.nameFilters.at(index));
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // An accepted dialog that selected no files counts as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return result;
    result.accepted = true;
    result.files = dialog.selectedFiles();
    // A selected filter that is not among the request's gives -1, which keeps the earlier index.
    const int chosen = request.nameFilters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0)
        result.filterIndex = chosen;
    return result;
}

bool beepOnce()
{
    if (!widgetApplication())
        return false;
    QApplication::beep();
    return true;
}

} // namespace

void installWidgetShowers()
{
    setMessageBoxShower(&showMessageBox);
    setNoticeShower(&showNoticeBox);
    setFileDialogShower(&showFileDialog);
    setBeeper(&beepOnce);
    setDocumentPrinter(&printOnPrinter);
}

void popupMenu(QMenu* menu, const QPoint& globalPos)
{
    if (!menu)
        return;
    if (!journalEnabled()) {
        menu->popup(globalPos);
        return;
    }
    const QString pick = takePopupPick();
    QStringList entries;
    QAction* picked = nullptr;
    // Only visible entries that are not separators are listed. The first enabled entry whose text
    // equals the pick is chosen, so a disabled or missing entry records an empty answer and
    // triggers nothing.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        entries << action->text();
        if (!picked && !pick.isEmpty() && action->text() == pick && action->isEnabled())
            picked = action;
    }
    record({QStringLiteral("popup"), menu->objectName(), entries.join(QLatin1Char('\n')),
            picked ? picked->text() : QString()});
    // As a real pick does: the menu has closed when the entry's action runs.
    if (picked)
        picked->trigger();
}

} // namespace ui
