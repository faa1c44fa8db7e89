#include "platform/Printing.h"

#include "platform/AnsiCodec.h"
#include "platform/TestSwitches.h"
#include "platform/UiPrompt.h"

#include <QFile>
#include <QFileInfo>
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
    QTextDocument document;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // An HTML file of the program is 8-bit throughout; a plain one may hold lines in UTF-8.
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        document.setHtml(fromAnsi(bytes));
    else
        document.setPlainText(fromAnsiOrUtf8Lines(bytes));
    return printDocument(document, path);
}
