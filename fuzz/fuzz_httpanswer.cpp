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
    whole.append(stream);

    // Fed piece by piece up to where the answer is complete, then given the rest at once (a
    // socket's last read): the same text as when it all came together.
    HttpAnswer pieces;
    qsizetype at = 0;
    for (; at < stream.size() && !pieces.isComplete(); at += piece)
        pieces.append(stream.mid(at, piece));
    if (!pieces.isComplete() && at < stream.size())
        pieces.append(stream.mid(at));
    if (whole.isComplete() && pieces.isComplete()) {
        FUZZ_CHECK(whole.text() == pieces.text(), "same body whatever the pieces");
    }
    if (!pieces.isComplete()) {
        FUZZ_CHECK(!whole.isComplete() || at >= stream.size(), "complete in pieces as at once");
    }
    return 0;
}
