// Corvane's reading of an HTTP answer: headers, Content-Length, chunked bodies and charsets, with
// the bytes arriving in arbitrary pieces. Input: a piece size, then the bytes the unit sends.
#include "fuzz/FuzzSupport.h"
#include "requestserver/server/HttpAnswer.h"

using corvane::server::HttpAnswer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 32;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    HttpAnswer whole;
    whole.feed(stream.constData(), stream.size());

    // Fed piece by piece, as the socket hands them over: the same answer as when it all came together.
    HttpAnswer pieces;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const QByteArray bit = stream.mid(at, piece);
        pieces.feed(bit.constData(), bit.size());
    }
    FUZZ_CHECK(whole.isComplete() == pieces.isComplete(), "complete in pieces as at once");
    FUZZ_CHECK(whole.text() == pieces.text(), "same body whatever the pieces");
    FUZZ_CHECK(whole.text().toUtf8().size() <= 4 * HttpAnswer::MaxBody, "the body stays within its cap");
    return 0;
}
