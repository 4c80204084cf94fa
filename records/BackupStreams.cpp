// SPDX-License-Identifier: GPL-2.0-or-later
// The zlib streams of backup entries: which entries are worth deflating, stored-block streams.
#include "records/BackupStreams.h"

#include "records/FileError.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <array>
#include <cmath>

namespace records {

namespace backupstreams {

namespace {

constexpr std::size_t kMaxStoredBlock = 65535;

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

// Bytes an order-0 code of the data needs at best: deflate's Huffman codes cannot beat it
// without repeated strings.
double entropyBytes(const unsigned char *data, std::size_t size)
{
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t i = 0; i < size; ++i)
        ++counts[data[i]];
    double bits = 0;
    const double n = double(size);
    for (std::uint32_t c : counts) {
        if (c)
            bits -= double(c) * std::log2(double(c) / n);
    }
    return bits / 8;
}

// Whether a stream of n bytes for size bytes of data shrank by at least 1 %.
bool shrank(std::size_t n, std::size_t size) { return double(n) <= double(size) * 0.99; }

// ISA-L's deflate at its level 2 with a zlib header and Adler-32; 0 when the stream does not fit
// in capacity bytes. Its working memory stays with the thread.
std::size_t fastDeflate(const unsigned char *data, std::size_t size, unsigned char *out,
                        std::size_t capacity)
{
    struct State {
        isal_zstream stream;
        std::vector<std::uint8_t> levelBuffer = std::vector<std::uint8_t>(ISAL_DEF_LVL2_DEFAULT);
    };
    thread_local std::unique_ptr<State> state;
    if (!state)
        state = std::make_unique<State>();
    isal_zstream &s = state->stream;
    isal_deflate_stateless_init(&s);
    s.level = 2;
    s.level_buf = state->levelBuffer.data();
    s.level_buf_size = std::uint32_t(state->levelBuffer.size());
    s.gzip_flag = IGZIP_ZLIB;
    s.end_of_stream = 1;
    s.flush = NO_FLUSH;
    s.next_in = const_cast<std::uint8_t *>(data);
    s.avail_in = std::uint32_t(size);
    s.next_out = out;
    s.avail_out = std::uint32_t(std::min<std::size_t>(capacity, UINT32_MAX));
    if (isal_deflate_stateless(&s) != COMP_OK)
        return 0;
    return s.total_out;
}

} // namespace

libdeflate_compressor *threadCompressor(int level)
{
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> fast, normal;
    auto &slot = level == kDeflateLevel ? normal : fast;
    if (!slot) {
        slot.reset(libdeflate_alloc_compressor(level));
        if (!slot)
            throw FileError(QStringLiteral("Out of memory while compressing"));
    }
    return slot.get();
}

libdeflate_decompressor *threadDecompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d;
    if (!d) {
        d.reset(libdeflate_alloc_decompressor());
        if (!d)
            throw FileError(QStringLiteral("Out of memory while restoring"));
    }
    return d.get();
}

int deflateLevelFor(const unsigned char *data, std::size_t size)
{
    size = std::min(size, kTrialBytes);
    if (size == 0)
        return 0;
    // Plainly compressible by its letter frequencies alone (tables, text): no trial needed.
    if (entropyBytes(data, size) <= double(size) * 0.98)
        return kDeflateLevel;
    // Otherwise a fast trial finds repeated strings the frequencies do not show.
    libdeflate_compressor *c = threadCompressor(kFastLevel);
    thread_local std::vector<unsigned char> trial;
    trial.resize(libdeflate_deflate_compress_bound(c, size));
    const std::size_t n = libdeflate_deflate_compress(c, data, size, trial.data(), trial.size());
    if (n == 0 || double(n) > double(size) * 0.99)
        return 0;
    return double(n) > double(size) * 0.95 ? kFastLevel : kDeflateLevel;
}

void deflateWhole(const unsigned char *data, std::size_t size, std::vector<unsigned char> *out, int level)
{
    libdeflate_compressor *c = threadCompressor(level);
    out->resize(libdeflate_zlib_compress_bound(c, size));
    const std::size_t n = libdeflate_zlib_compress(c, data, size, out->data(), out->size());
    if (n == 0)
        throw FileError(QStringLiteral("Compression failed"));
    out->resize(n);
}

void compressEntry(const unsigned char *data, std::size_t size, std::vector<unsigned char> *out)
{
    out->clear();
    if (size == 0)
        return;
    const std::uint64_t storedSize = StoredStream::streamSize(size);
    const std::size_t head = std::min(size, kTrialBytes);
    bool deflated = false;
    if (entropyBytes(data, head) <= double(head) * 0.98) {
        deflateWhole(data, size, out, kDeflateLevel);
        deflated = true;
    } else {
        // Room for what would be kept: anything larger is stored.
        out->resize(std::size_t(storedSize));
        const std::size_t n = fastDeflate(data, size, out->data(), out->size());
        if (n > 0 && shrank(n, size)) {
            if (double(n) < double(size) * 0.95) {
                deflateWhole(data, size, out, kDeflateLevel);
            } else {
                out->resize(n);
            }
            deflated = true;
        }
    }
    if (deflated && out->size() < storedSize)
        return;
    out->clear();
    out->reserve(std::size_t(storedSize));
    StoredStream stored([out](const unsigned char *p, std::size_t n) { out->insert(out->end(), p, p + n); });
    stored.add(data, size);
    stored.finish();
}

StoredStream::StoredStream(Sink sink) : sink_(std::move(sink))
{
    block_.reserve(kMaxStoredBlock);
    // CMF 0x78 (deflate, 32K window), FLG 0x01: the fastest level, header check bits right.
    static const unsigned char header[2] = {0x78, 0x01};
    sink_(header, 2);
}

void StoredStream::add(const unsigned char *data, std::size_t size)
{
    adler_ = libdeflate_adler32(adler_, data, size);
    while (size > 0) {
        // A full block goes out only when more data follows, so the last one can be final.
        if (block_.size() == kMaxStoredBlock)
            emitBlock(false);
        const std::size_t take = std::min(size, kMaxStoredBlock - block_.size());
        block_.insert(block_.end(), data, data + take);
        data += take;
        size -= take;
    }
}

void StoredStream::finish()
{
    emitBlock(true);
    const unsigned char trailer[4] = {static_cast<unsigned char>(adler_ >> 24),
                                      static_cast<unsigned char>(adler_ >> 16),
                                      static_cast<unsigned char>(adler_ >> 8),
                                      static_cast<unsigned char>(adler_)};
    sink_(trailer, 4);
}

void StoredStream::emitBlock(bool final)
{
    const auto len = static_cast<std::uint16_t>(block_.size());
    const auto nlen = static_cast<std::uint16_t>(~len);
    const unsigned char header[5] = {static_cast<unsigned char>(final ? 1 : 0),
                                     static_cast<unsigned char>(len & 0xff),
                                     static_cast<unsigned char>(len >> 8),
                                     static_cast<unsigned char>(nlen & 0xff),
                                     static_cast<unsigned char>(nlen >> 8)};
    sink_(header, 5);
    sink_(block_.data(), block_.size());
    block_.clear();
}

std::uint64_t StoredStream::streamSize(std::uint64_t size)
{
    const std::uint64_t blocks = size == 0 ? 1 : (size + kMaxStoredBlock - 1) / kMaxStoredBlock;
    return 2 + blocks * 5 + size + 4;
}

} // namespace backupstreams

} // namespace records
