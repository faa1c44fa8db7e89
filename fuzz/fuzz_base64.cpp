// Base64 over the program's text bytes: any text decodes without harm, and every text, 8-bit or
// beyond, comes back from its encoding unchanged.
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
        FUZZ_CHECK(encoded.size() == (toAnsiOrUtf8(text).size() + 2) / 3 * 4, "encoded length");
        FUZZ_CHECK(Base64Decode(encoded) == text, "decode(encode(text)) == text");
    }
    return 0;
}
