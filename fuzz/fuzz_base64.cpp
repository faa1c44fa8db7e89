// Base64 over Windows-1252 text: any text decodes without harm, and every one-byte-per-character
// text comes back from its encoding unchanged.
#include "core/Base64.h"
#include "fuzz/FuzzSupport.h"
#include "platform/AnsiCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Base64Decode(QString::fromLatin1(bytes));
    Base64Decode(fromAnsi(bytes));

    const QString text = fromAnsi(bytes);
    if (toAnsi(text) != bytes)
        return 0; // bytes Windows-1252 leaves undefined
    const QString encoded = Base64Encode(text);
    FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4, "encoded length");
    FUZZ_CHECK(Base64Decode(encoded) == text, "decode(encode(text)) == text");
    return 0;
}
