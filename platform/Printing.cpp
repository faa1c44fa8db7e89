#include "platform/Printing.h"

#include "platform/AnsiCodec.h"
#include "platform/UiPrompt.h"

#include <QFile>
#include <QFileInfo>
#include <QTextDocument>

#include <atomic>

namespace {

std::atomic<DocumentPrinter> g_printer{nullptr};

} // namespace

void setDocumentPrinter(DocumentPrinter printer)
{
    g_printer = printer;
}

bool printDocument(QTextDocument& document, const QString& jobName)
{
    const QString pdf = qEnvironmentVariable("TESSARO_PRINT_TO_PDF");
    if (ui::journalEnabled())
        ui::record({QStringLiteral("print"), QString(), jobName, pdf});
    if (pdf.isEmpty() && ui::journalEnabled())
        return true;
    const DocumentPrinter printer = g_printer;
    return printer && printer(document, jobName, pdf);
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
