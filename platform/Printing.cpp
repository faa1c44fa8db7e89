#include "platform/Printing.h"

#include "platform/AnsiCodec.h"
#include "platform/UiSeams.h"

#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTextDocument>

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
    document.print(&printer);
    return true;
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
