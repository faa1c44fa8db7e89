// Base64 over the program's text bytes: any text decodes without harm, and every text, 8-bit or
// beyond (UTF-8 behind the mark), comes back from its encoding unchanged.
#include "core/Base64.h"
#include "fuzz/FuzzSupport.h"
#include "platform/AnsiCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Base64Decode(QString::fromLatin1(bytes));
    Base64Decode(fromAnsi(bytes));

    for (const QString& text : {fromAnsi(bytes), QString::fromUtf8(bytes)}) {
        const QString encoded = Base64Encode(text);
        const bool utf8 = !fitsAnsi(text);
        const qsizetype byteCount = utf8 ? text.toUtf8().size() : toAnsi(text).size();
        FUZZ_CHECK(encoded.size() == (byteCount + 2) / 3 * 4 + (utf8 ? 1 : 0), "encoded length");
        FUZZ_CHECK(Base64Decode(encoded) == text, "decode(encode(text)) == text");
    }
    return 0;
}
