// The framed protocol between Tessaro and Corvane, as both ends read it: frames found in a receive
// buffer that fills in arbitrary pieces, and each frame's fields read in the order of its kind.
// Input: a piece size, then the bytes on the pipe.
#include "fuzz/FuzzSupport.h"
#include "requestserver/CorvaneProtocol.h"

#include <QList>

namespace p = corvane::protocol;

namespace {

// The fields of one frame, read in the order the receiving end reads them (texts as their bytes)
// and written back as the sending end writes them. Empty when the frame is short of a field or of a kind nobody reads.
QByteArray readAndWriteBack(QByteArrayView payload)
{
    p::FrameReader m(payload);
    QByteArray out;
    {
        p::FrameWriter w(out, m.type());
        switch (m.type()) {
        case p::Message::Hello:
            w.number(m.number());
            break;
        case p::Message::Create:
        case p::Message::Release:
            w.number(m.number());
            break;
        case p::Message::Result:
            w.number(m.number()).number(m.number()).number(m.number());
            break;
        case p::Message::Done:
            w.number(m.number()).number(m.number());
            break;
        case p::Message::Event: {
            const qint64 obj = m.number(), ev = m.number(), kind = m.number();
            const QByteArrayView host = m.bytes();
            const qint64 port = m.number();
            const QByteArrayView file = m.bytes(), request = m.bytes(), data = m.bytes();
            w.number(obj).number(ev).number(kind).bytes(host).number(port).bytes(file).bytes(request).bytes(data);
            break;
        }
        case p::Message::Call: {
            const qint64 obj = m.number(), seq = m.number(), kind = m.number();
            const QByteArrayView host = m.bytes();
            const qint64 port = m.number();
            const QByteArrayView file = m.bytes(), request = m.bytes();
            const qint64 timeout = m.number();
            w.number(obj).number(seq).number(kind).bytes(host).number(port).bytes(file).bytes(request).number(timeout);
            break;
        }
        default:
            return {};
        }
    }
    return m.ok() ? out.mid(4) : QByteArray();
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
        const QByteArray back = readAndWriteBack(payload);
        // Fields read whole write back to the bytes they came from (a longer frame keeps its tail).
        if (!back.isEmpty())
            FUZZ_CHECK(payload.startsWith(back), "fields survive reading and writing");
    }
    return 0;
}
