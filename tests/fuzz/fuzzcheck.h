#pragma once
// Checks inside the fuzz targets: a broken property prints what broke and aborts, which
// libFuzzer reports as a crash and keeps the input.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// Like FUZZ_CHECK for two texts, printing both.
#define FUZZ_CHECK_TEXT(a, b)                                                                                          \
    do {                                                                                                               \
        const QString fuzzA_ = (a), fuzzB_ = (b);                                                                      \
        if (fuzzA_ != fuzzB_) {                                                                                        \
            std::fprintf(stderr, "%s:%d: texts differ: %s != %s\n  \"%s\"\n  \"%s\"\n", __FILE__, __LINE__, #a, #b,    \
                         fuzzA_.toUtf8().constData(), fuzzB_.toUtf8().constData());                                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

inline QByteArray FuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// UTF-8 as text, keeping a leading U+FEFF (QString::fromUtf8 drops it as a byte-order mark).
inline QString Utf8Text(QByteArrayView bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}
