#include "platform/Printing.h"

#include "platform/AnsiCodec.h"
#include "platform/UiSeams.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

#include <memory>

bool printDocument(QTextDocument& document, const QString& jobName)
{
    const QString pdf = qEnvironmentVariable("TESSARO_PRINT_TO_PDF");
    if (ui::journalEnabled())
        ui::record({QStringLiteral("print"), QString(), jobName, pdf});
    if (pdf.isEmpty() && ui::journalEnabled())
        return true;

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    }
    if (!printer.isValid())
        return false;
    // QTextDocument::print() says nothing when the job cannot start (no printer, a file that
    // cannot be written): the pages are laid out and painted here so every failure is seen.
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->documentLayout()->setPaintDevice(&printer);
    const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    copy->setPageSize(page);
    const int pages = std::max(1, copy->pageCount());
    bool ok = true;
    for (int p = 0; p < pages && ok; ++p) {
        if (p > 0 && !printer.newPage()) {
            ok = false;
            break;
        }
        painter.save();
        painter.translate(0, -p * page.height());
        copy->drawContents(&painter, QRectF(QPointF(0, p * page.height()), page));
        painter.restore();
        ok = printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
    }
    if (!painter.end())
        ok = false;
    return ok && printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

bool printFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = fromAnsi(file.readAll());
    QTextDocument document;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        document.setHtml(text);
    else
        document.setPlainText(text);
    return printDocument(document, path);
}
