#pragma once
// Workspace file framing for the core tests. Qt Core only, so the tests that run the real
// executable can use it too.

#include <QByteArray>

// One record as the workspace file frames it: two bytes (low first) holding the text's length
// less one, then the text.
inline QByteArray frameRecord(const QByteArray& text)
{
    const int n = int(text.size()) - 1;
    QByteArray out;
    out.append(char(n & 0xFF));
    out.append(char((n >> 8) & 0xFF));
    out.append(text);
    return out;
}
