// The SMTP reply framing: replies taken off a receive buffer that fills in arbitrary pieces.
// Input: a piece size, then the bytes the server sends.
#include "email/SMTPMailer.h"
#include "fuzz/FuzzSupport.h"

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
        FUZZ_CHECK(!atOnce[i].lines.isEmpty(), "a reply has a line");
        // The code is the number the first three characters make ("-12" and " 25" included).
        FUZZ_CHECK(atOnce[i].code >= -99 && atOnce[i].code <= 999, "code of three characters at most");
    }
    return 0;
}
