// The framed protocol between Tessaro and Corvane, as both ends read it: frames found in a receive
// buffer that fills in arbitrary pieces, and the fields of requests and their completions read and
// written by the very functions both ends use.
// Input: a piece size, then the bytes on the pipe.
#include "fuzz/FuzzSupport.h"
#include "requestserver/CorvaneProtocol.h"

#include <QList>

namespace p = corvane::protocol;

namespace {

// A request or its completion, read as the receiving end reads it, written as the sending end
// writes it and read again: the same fields, so both ends agree on the order.
template <typename Message>
void readWriteRead(QByteArrayView payload)
{
    Message first;
    if (!p::read(payload, first))
        return;
    QByteArray frame;
    p::write(frame, first);
    QByteArrayView again;
    FUZZ_CHECK(p::nextFrame(frame, 0, &again) == frame.size(), "a written message is one whole frame");
    Message second;
    FUZZ_CHECK(p::read(again, second), "a written message reads whole");
    FUZZ_CHECK(second == first, "fields survive writing and reading");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // As Corvane reads: everything there at once, walked by offset.
    QList<QByteArray> atOnce;
    bool brokenAtOnce = false;
    for (qsizetype pos = 0;;) {
        QByteArrayView payload;
        const qsizetype next = p::nextFrame(stream, pos, &payload);
        if (next < 0) {
            brokenAtOnce = true;
            break;
        }
        if (next == pos)
            break;
        FUZZ_CHECK(next > pos && next <= stream.size(), "a frame ends inside the buffer");
        atOnce.append(payload.toByteArray());
        pos = next;
    }

    // As Tessaro reads: pieces appended, each complete frame taken off the front.
    QList<QByteArray> inPieces;
    bool brokenInPieces = false;
    QByteArray buffer;
    for (qsizetype at = 0; at < stream.size() && !brokenInPieces; at += piece) {
        buffer += stream.mid(at, piece);
        for (;;) {
            QByteArrayView payload;
            const qsizetype next = p::nextFrame(buffer, 0, &payload);
            if (next < 0) {
                brokenInPieces = true;
                break;
            }
            if (next == 0)
                break;
            inPieces.append(payload.toByteArray());
            buffer.remove(0, next);
        }
    }
    FUZZ_CHECK(atOnce == inPieces && brokenAtOnce == brokenInPieces, "same frames whatever the pieces");

    for (const QByteArray& payload : std::as_const(atOnce)) {
        readWriteRead<p::Call>(payload);
        readWriteRead<p::Event>(payload);
    }
    return 0;
}
