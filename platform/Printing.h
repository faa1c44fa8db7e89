#pragma once
// Printing without a dialog and without touching other windows: a document goes to the default
// printer. With TESSARO_PRINT_TO_PDF=<path> set it goes to that PDF file instead (tests, or a
// machine without a printer). In the test journal mode without that variable nothing is printed;
// every print is recorded in the journal (kind "print") either way.
#include <QString>

class QTextDocument;

// `jobName` names the print job (and the journal entry). False when the job cannot begin, a page
// cannot be drawn or the job cannot be finished (no printer, an unwritable PDF file), and when no
// printer is installed (see setDocumentPrinter).
bool printDocument(QTextDocument& document, const QString& jobName);
// A file printed as a document: ".htm"/".html" as HTML, anything else as plain text; the file is
// read as Windows-1252 text. False when it cannot be read or printed.
bool printFile(const QString& path);

// The printer behind printDocument, installed by the widgets part (platform/widgets/UiSeams.h):
// prints the document to the default printer, or to the PDF file `pdfPath` when that is not empty.
using DocumentPrinter = bool (*)(QTextDocument& document, const QString& jobName, const QString& pdfPath);
void setDocumentPrinter(DocumentPrinter printer);
