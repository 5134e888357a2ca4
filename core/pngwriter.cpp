#include "core/pngwriter.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <vector>
#include <zlib.h>

namespace {

void AppendBigEndian(QByteArray& out, uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// Length, type, data and the CRC over type and data.
void AppendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    AppendBigEndian(out, uint32_t(data.size()));
    const qsizetype typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    const auto* crcStart = reinterpret_cast<const Bytef*>(out.constData() + typeAt);
    AppendBigEndian(out, uint32_t(crc32(crc32(0, nullptr, 0), crcStart, uInt(4 + data.size()))));
}

// zlib's working memory (about 256 KB) in one large page where the system offers them: in
// small pages, the first touch of each 4 KB costs a page fault, together more than a
// millisecond. Frees everything at once when it goes; zlib's own frees do nothing.
class TZlibMemory {
public:
    TZlibMemory()
    {
        void* memory = mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        FMemory = static_cast<char*>(memory);
        FNext = FMemory + (LargePage - reinterpret_cast<uintptr_t>(FMemory) % LargePage) % LargePage;
        FEnd = FNext + LargePage;
        madvise(FNext, LargePage, MADV_HUGEPAGE); // a hint: without it, small pages
    }
    ~TZlibMemory()
    {
        if (FMemory)
            munmap(FMemory, Mapped);
    }
    TZlibMemory(const TZlibMemory&) = delete;
    TZlibMemory& operator=(const TZlibMemory&) = delete;
    void Attach(z_stream& stream)
    {
        stream.opaque = this;
        stream.zalloc = [](voidpf opaque, uInt items, uInt size) -> voidpf {
            return static_cast<TZlibMemory*>(opaque)->Allocate(size_t(items) * size);
        };
        stream.zfree = [](voidpf opaque, voidpf address) { static_cast<TZlibMemory*>(opaque)->Free(address); };
    }

private:
    static constexpr size_t LargePage = size_t(2) << 20;
    static constexpr size_t Mapped = 2 * LargePage; // one large page and room to align it
    void* Allocate(size_t bytes)
    {
        bytes = (bytes + 63) & ~size_t(63);
        if (FNext && size_t(FEnd - FNext) >= bytes) {
            void* block = FNext;
            FNext += bytes;
            return block;
        }
        return std::calloc(1, bytes); // zlib asks for more than expected: ordinary memory
    }
    void Free(void* address)
    {
        if (!FMemory || address < static_cast<void*>(FMemory) || address >= static_cast<void*>(FMemory + Mapped))
            std::free(address);
    }
    char* FMemory = nullptr;
    char* FNext = nullptr;
    char* FEnd = nullptr;
};

// The compressed rows, each a filter byte 0 ("none") and the pixels as R, G, B.
QByteArray DeflatedRows(const uchar* pixels, int width, int height, qsizetype bytesPerLine)
{
    TZlibMemory memory;
    // Fastest level, zlib's usual memory: the larger hash table of level 9 memory only costs
    // time to clear and fill for pictures like these.
    z_stream stream{};
    memory.Attach(stream);
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const size_t rowSize = 1 + 3 * size_t(width);
    std::vector<Bytef> row(rowSize);
    // Charts shrink to a few per cent; the buffer grows for anything that does not.
    QByteArray out(qsizetype(rowSize) * height / 8 + 4096, Qt::Uninitialized);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(pixels + qsizetype(y) * bytesPerLine);
        Bytef* target = row.data();
        *target++ = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = source[x];
            *target++ = Bytef(p >> 16);
            *target++ = Bytef(p >> 8);
            *target++ = Bytef(p);
        }
        stream.next_in = row.data();
        stream.avail_in = uInt(rowSize);
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            if (stream.avail_out == 0) {
                const qsizetype used = out.size();
                out.resize(used * 2);
                stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
                stream.avail_out = uInt(out.size() - used);
            }
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_END)
                break;
            if (result != Z_OK && result != Z_BUF_ERROR) {
                ok = false;
                break;
            }
            if (stream.avail_in == 0 && flush == Z_NO_FLUSH && stream.avail_out > 0)
                break;
        }
    }
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (!ok)
        return {};
    out.resize(written);
    return out;
}

} // namespace

QByteArray PngFromRgb32(const uchar* pixels, int width, int height, qsizetype bytesPerLine, int dotsPerMeter)
{
    // One row must fit into zlib's 32-bit counts, a whole picture into a byte array.
    if (!pixels || width <= 0 || height <= 0 || bytesPerLine < qsizetype(width) * 4 || width > (1 << 24) ||
        qint64(width) * height > (qint64(1) << 28))
        return {};
    const QByteArray data = DeflatedRows(pixels, width, height, bytesPerLine);
    if (data.isEmpty())
        return {};

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(data.size() + 128);
    QByteArray header;
    AppendBigEndian(header, uint32_t(width));
    AppendBigEndian(header, uint32_t(height));
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive filters, no interlace
    AppendChunk(png, "IHDR", header);
    if (dotsPerMeter > 0) {
        QByteArray physical;
        AppendBigEndian(physical, uint32_t(dotsPerMeter));
        AppendBigEndian(physical, uint32_t(dotsPerMeter));
        physical.append('\x01'); // per metre
        AppendChunk(png, "pHYs", physical);
    }
    AppendChunk(png, "IDAT", data);
    AppendChunk(png, "IEND", QByteArray());
    return png;
}
