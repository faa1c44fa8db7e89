// The line protocol between Tessaro and Corvane, as both ends read it: lines taken off a receive
// buffer that fills in arbitrary pieces, and each line read into its fields.
// Input: a piece size, then the bytes on the pipe.
#include "fuzz/FuzzSupport.h"
#include "requestserver/ProtocolMessage.h"

namespace p = corvane::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    QByteArray buffer;
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        buffer += stream.mid(at, piece);
        lines += p::takeLines(buffer);
    }
    FUZZ_CHECK(!buffer.contains('\n'), "no complete line left behind");
    FUZZ_CHECK(lines.join('\n') + (lines.isEmpty() ? QByteArray() : QByteArray("\n")) + buffer == stream,
               "lines and rest make up the stream");

    for (const QByteArray& line : std::as_const(lines)) {
        const p::Message m = p::readMessage(line);
        // A message read back from its own writing gives the same fields.
        if (m.type.isEmpty())
            continue;
        QJsonObject again{{p::Type, m.type}, {p::Object, m.object}, {p::Sequence, m.sequence},
                          {p::Accepted, m.accepted}, {p::EventNumber, m.eventNumber}, {p::Kind, m.kind},
                          {p::Host, m.host}, {p::Port, m.port}, {p::File, m.file}, {p::Request, m.request},
                          {p::Timeout, m.timeout}, {p::Data, m.data}, {p::Quiet, m.quiet}};
        const QByteArray written = QJsonDocument(again).toJson(QJsonDocument::Compact);
        FUZZ_CHECK(!written.contains('\n'), "a message stays on one line");
        const p::Message back = p::readMessage(written);
        FUZZ_CHECK(back.type == m.type && back.object == m.object && back.host == m.host && back.port == m.port &&
                       back.file == m.file && back.request == m.request && back.data == m.data &&
                       back.eventNumber == m.eventNumber && back.timeout == m.timeout && back.quiet == m.quiet,
                   "fields survive writing");
    }
    return 0;
}
