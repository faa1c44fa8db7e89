/*
 * Prints a text document through QPrinter, to the default printer or, when a path is given, to a
 * PDF file. It lays out a clone of the document on the printer's page and paints each page itself,
 * so that a job that cannot start or fails partway through returns false.
 */
#include "platform/widgets/DocumentPrinter.h"

#include "platform/Printing.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <memory>

bool printOnPrinter(QTextDocument& document, const QString& jobName, const QString& pdfPath)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    // An empty path leaves the printer's own output, the default printer.
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
    }
    if (!printer.isValid())
        return false;
    // QTextDocument::print() says nothing when the job cannot start (no printer, a file that
    // cannot be written): the pages are laid out and painted here so every failure is seen.
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // The clone is laid out against the printer, so the caller's document keeps its own layout and
    // page size.
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->documentLayout()->setPaintDevice(&printer);
    const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    copy->setPageSize(page);
    // At least one page is always painted, even when the layout reports none.
    const int pages = std::max(1, copy->pageCount());
    bool ok = true;
    for (int p = 0; p < pages && ok; ++p) {
        if (p > 0 && !printer.newPage()) {
            ok = false;
            break;
        }
        painter.save();
        // Page p is shifted up by p page heights: with a page 1000 pixels tall, the second page
        // draws the contents from y 1000 to 2000 at the top of the sheet.
        painter.translate(0, -p * page.height());
        copy->drawContents(&painter, QRectF(QPointF(0, p * page.height()), page));
        painter.restore();
        // The first page that leaves the printer in error or aborted ends the loop.
        ok = printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
    }
    if (!painter.end())
        ok = false;
    // Ending the painter can still fail the job, so the printer's state is checked once more.
    return ok && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}
