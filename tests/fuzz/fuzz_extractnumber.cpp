// The number at the start of a header value, and the value of a header line, through both
// overloads (bytes and text): the same text must give the same result.
#include "files/datfile.h"
#include "tests/fuzz/fuzzcheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QByteArray raw = FuzzBytes(data, size);
    const QString text = Utf8Text(raw);

    const double fromBytes = ExtractNumber(bytes);
    const double fromText = ExtractNumber(text);
    FUZZ_CHECK(std::isfinite(fromBytes));
    // Bit for bit, so that -0 and 0 count as different. Bytes that are no UTF-8 become
    // replacement characters, which are no number characters either, so the numbers that
    // the scan can see stay the same.
    FUZZ_CHECK(std::memcmp(&fromBytes, &fromText, sizeof(double)) == 0);

    // Text without number characters around the value does not change the number.
    const double inContext = ExtractNumber(QStringLiteral("Wert: ") + text + QStringLiteral(" Ah"));
    FUZZ_CHECK(std::memcmp(&fromBytes, &inContext, sizeof(double)) == 0);

    if (raw.isValidUtf8()) {
        const std::string_view value = HeaderValue(bytes);
        FUZZ_CHECK_TEXT(Utf8Text(QByteArrayView(value.data(), qsizetype(value.size()))), HeaderValue(text));
    }
    return 0;
}
