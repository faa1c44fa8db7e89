// Corvane's reading of an HTTP answer: headers, Content-Length, chunked bodies and charsets, with
// the bytes arriving in arbitrary pieces.
//
// Input: a piece size, then a description of the bytes the unit sends, so that a short input can
// describe the megabyte answers that reach the caps: steps of a length byte n below 0xFE and n bytes
// as they are; 0xFE, a two-byte count and the previous step's bytes repeated that often; 0xFF, a
// three-byte count and one byte repeated that often. The whole stream is cut at a little more than
// both caps together.
#include "fuzz/FuzzSupport.h"
#include "requestserver/server/HttpAnswer.h"

using corvane::server::HttpAnswer;

namespace {

constexpr qsizetype kMaxStream = HttpAnswer::MaxBody + HttpAnswer::MaxHead + 4096;

QByteArray describedStream(const uint8_t* data, size_t size)
{
    QByteArray out;
    QByteArray previous;
    size_t at = 0;
    auto count = [&](int bytes) {
        qsizetype n = 0;
        for (int i = 0; i < bytes && at < size; ++i)
            n |= qsizetype(data[at++]) << (8 * i);
        return n;
    };
    while (at < size && out.size() < kMaxStream) {
        const uint8_t step = data[at++];
        if (step == 0xFE) {
            const qsizetype n = count(2);
            for (qsizetype i = 0; i < n && out.size() < kMaxStream && !previous.isEmpty(); ++i)
                out += previous;
        } else if (step == 0xFF) {
            const qsizetype n = count(3);
            const char fill = at < size ? char(data[at++]) : 'x';
            out.append(std::min(n, kMaxStream - out.size()), fill);
        } else {
            const size_t n = std::min<size_t>(step, size - at);
            previous = QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n));
            out += previous;
            at += n;
        }
    }
    return out.left(kMaxStream);
}

// Where the headers end (the empty line included), -1 while they do not.
qsizetype headEnd(const QByteArray& stream)
{
    const qsizetype crlf = stream.indexOf("\r\n\r\n");
    const qsizetype lf = stream.indexOf("\n\n");
    if (lf >= 0 && (crlf < 0 || lf < crlf))
        return lf + 2;
    return crlf < 0 ? -1 : crlf + 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 32 * 97;
    const QByteArray stream = describedStream(data + 1, size - 1);

    HttpAnswer whole;
    whole.feed(stream.constData(), stream.size());

    // Fed piece by piece, as the socket hands them over: the same answer as when it all came together.
    HttpAnswer pieces;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const QByteArray bit = stream.mid(at, piece);
        pieces.feed(bit.constData(), bit.size());
    }
    FUZZ_CHECK(whole.isComplete() == pieces.isComplete(), "complete in pieces as at once");
    const QString text = whole.text();
    FUZZ_CHECK(text == pieces.text(), "same body whatever the pieces");
    // Every decoder gives at most one character per byte.
    FUZZ_CHECK(text.size() <= HttpAnswer::MaxBody, "the body stays within its cap");

    const qsizetype end = headEnd(stream);
    if (end < 0 || end > HttpAnswer::MaxHead) {
        FUZZ_CHECK(text.isEmpty(), "headers beyond their cap are no answer");
        FUZZ_CHECK(whole.isComplete() == (stream.size() >= HttpAnswer::MaxHead), "headers beyond their cap end it");
        return 0;
    }
    // A plain answer without headers: the body is the rest of the stream, cut at the cap.
    const QByteArray head = stream.left(end);
    if (head.startsWith("HTTP/1.1 200 ") && !head.contains(':')) {
        const QByteArray body = stream.mid(end);
        FUZZ_CHECK(text == QString::fromUtf8(body.left(HttpAnswer::MaxBody)), "the body is the rest, up to the cap");
        FUZZ_CHECK(whole.isComplete() == (body.size() >= HttpAnswer::MaxBody), "a body at its cap ends the answer");
    }
    return 0;
}
