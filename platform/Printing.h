#pragma once
// Printing without a dialog and without touching other windows: a document goes to the default
// printer. With a PDF file switched on (tests only, platform/TestSwitches.h) it goes to that file
// instead. In the test journal mode without one nothing is printed; every print is recorded in the
// journal (kind "print") either way.
#include <QString>

class QTextDocument;

// `jobName` names the print job (and the journal entry). False when the job cannot begin, a page
// cannot be drawn or the job cannot be finished (no printer, an unwritable PDF file), and when no
// printer is installed (see setDocumentPrinter).
bool printDocument(QTextDocument& document, const QString& jobName);
// A file printed as a document: ".htm"/".html" as HTML, anything else as plain text; the file is
// read as the program writes its files (platform/AnsiCodec.h): one that isHtmlFile tells an HTML
// file by its name or its first line as Windows-1252 throughout, any other a line at a time. False
// when it cannot be read or printed.
bool printFile(const QString& path);

// The printer behind printDocument, installed with the widgets part (platform/widgets/UiSeams.h) by
// the start routine:
// prints the document to the default printer, or to the PDF file `pdfPath` when that is not empty.
using DocumentPrinter = bool (*)(QTextDocument& document, const QString& jobName, const QString& pdfPath);
void setDocumentPrinter(DocumentPrinter printer);
