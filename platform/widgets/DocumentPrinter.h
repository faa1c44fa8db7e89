#pragma once
// The real printer behind printDocument (platform/Printing.h): QPrinter, to the default printer
// or to a PDF file.
#include <QString>

class QTextDocument;

bool printOnPrinter(QTextDocument& document, const QString& jobName, const QString& pdfPath);
