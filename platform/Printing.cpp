#include "platform/Printing.h"

#include "platform/AnsiCodec.h"
#include "platform/TestSwitches.h"
#include "platform/UiPrompt.h"

#include <QFile>
#include <QTextDocument>

#include <atomic>

namespace {

std::atomic<DocumentPrinter> g_printer{nullptr};

// Set once before the program or test starts; unset in the program.
std::function<QString()>& pdfSwitch()
{
    static std::function<QString()> path;
    return path;
}

} // namespace

void setPrintToPdf(std::function<QString()> pdfPath)
{
    pdfSwitch() = std::move(pdfPath);
}

void setDocumentPrinter(DocumentPrinter printer)
{
    g_printer = printer;
}

bool printDocument(QTextDocument& document, const QString& jobName)
{
    const QString pdf = pdfSwitch() ? pdfSwitch()() : QString();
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
    const QByteArray bytes = file.readAll();
    // Read as the program writes it: an HTML file of the program is 8-bit throughout, a plain one
    // may hold lines in UTF-8. Its first line is its header.
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QString header = fromAnsi(bytes.left(lineEnd < 0 ? bytes.size() : lineEnd));
    const QString text = isHtmlFile(path, header) ? fromAnsi(bytes) : fromAnsiOrUtf8Lines(bytes);
    QTextDocument document;
    if (isHtmlFileName(path))
        document.setHtml(text);
    else
        document.setPlainText(text);
    return printDocument(document, path);
}
