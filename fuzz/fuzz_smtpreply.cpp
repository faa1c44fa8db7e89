// The SMTP reply framing: replies taken off a receive buffer that fills in arbitrary pieces; each
// reply ends at its first line without a continuation mark, and its code is that line's.
// Input: a piece size, then the bytes the server sends.
#include "email/SMTPMailer.h"
#include "fuzz/FuzzSupport.h"

namespace {
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool continues(const QString& line)
{
    return line.size() >= 4 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) && line[3] == QLatin1Char('-');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // The same replies whether the bytes come all at once or piece by piece.
    QByteArray whole = stream;
    QList<SmtpReply> atOnce;
    while (std::optional<SmtpReply> r = takeSmtpReply(whole))
        atOnce.append(*r);

    QByteArray buffer;
    QList<SmtpReply> inPieces;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        buffer += stream.mid(at, piece);
        while (std::optional<SmtpReply> r = takeSmtpReply(buffer))
            inPieces.append(*r);
    }
    FUZZ_CHECK(buffer == whole, "same bytes left over");
    FUZZ_CHECK(atOnce.size() == inPieces.size(), "same number of replies");
    for (qsizetype i = 0; i < atOnce.size(); ++i) {
        FUZZ_CHECK(atOnce[i].text == inPieces[i].text, "same reply text");
        FUZZ_CHECK(atOnce[i].code == inPieces[i].code, "same reply code");
        const SmtpReply& r = atOnce[i];
        FUZZ_CHECK(!r.lines.isEmpty(), "a reply has a line");
        FUZZ_CHECK(r.text.endsWith(QLatin1Char('\n')) && r.text.count(QLatin1Char('\n')) == r.lines.size(),
                   "a reply is its lines, each ended by its line break");
        // Every line but the last continues the reply ("250-"), the last does not.
        for (qsizetype l = 0; l < r.lines.size(); ++l)
            FUZZ_CHECK(continues(r.lines[l]) == (l + 1 < r.lines.size()), "the reply ends at its last line");
        // The code is the last line's: three digits give their number.
        const QString& last = r.lines.constLast();
        if (last.size() >= 3 && isDigit(last[0]) && isDigit(last[1]) && isDigit(last[2]))
            FUZZ_CHECK(
                r.code == (last[0].unicode() - '0') * 100 + (last[1].unicode() - '0') * 10 + (last[2].unicode() - '0'),
                "the code is the last line's three digits");
    }
    return 0;
}
