// SPDX-License-Identifier: GPL-2.0-or-later
// The zlib streams of backup entries: which entries are worth deflating, stored-block streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace records {

namespace backupstreams {

// An entry is deflated only when its first bytes shrink by at least 1 %; pictures, which
// hardly do, are written as stored blocks: the same zlib format, read by every reader, at the
// cost of a copy.
constexpr std::size_t kTrialBytes = 64 * 1024;
constexpr int kDeflateLevel = 6; // the size zlib's default level gives, or a little less

constexpr int kFastLevel = 1;   // entries that shrink by only a few per cent (JPEG pictures)

// The level an entry is deflated at, judged on its first bytes (at most kTrialBytes of them):
// 0 when they shrink by less than 1 % (stored blocks), kFastLevel when by less than 5 % (a
// slower level would win a few tenths of a per cent at several times the time), else
// kDeflateLevel. Cheap for data that plainly compresses or plainly does not.
int deflateLevelFor(const unsigned char *data, std::size_t size);

// Whether an entry is deflated at all.
inline bool worthDeflating(const unsigned char *data, std::size_t size) { return deflateLevelFor(data, size) > 0; }

// A whole zlib stream of data at that level, replacing out's contents.
void deflateWhole(const unsigned char *data, std::size_t size, std::vector<unsigned char> *out,
                  int level = kDeflateLevel);

// The zlib stream of a whole entry held in memory, replacing out's contents (empty for an empty
// entry). Data that plainly compresses is deflated at kDeflateLevel. Anything else is deflated
// once by ISA-L's fast deflate (several times faster than the fastest libdeflate level on JPEG
// data, and about the size zlib's default level gives), and that result decides: stored blocks
// when it shrank by less than 1 %, kDeflateLevel when by more than 5 %, else it is kept. The
// same data always gives the same bytes.
void compressEntry(const unsigned char *data, std::size_t size, std::vector<unsigned char> *out);

// Writes one zlib stream of stored blocks, piece by piece: header, blocks of at most 65535
// bytes (the last one marked final), Adler-32. Holds one block, whatever the entry's size.
class StoredStream
{
public:
    using Sink = std::function<void(const unsigned char *, std::size_t)>;
    explicit StoredStream(Sink sink);

    void add(const unsigned char *data, std::size_t size);
    // Ends the stream; at least one byte must have been added (an empty entry has no stream).
    void finish();

    // Bytes of the whole stream for size bytes of data.
    static std::uint64_t streamSize(std::uint64_t size);

private:
    void emitBlock(bool final);

    Sink sink_;
    std::uint32_t adler_ = 1;
    std::vector<unsigned char> block_;
};

// One compressor or decompressor per thread, kept from entry to entry.
libdeflate_compressor *threadCompressor(int level);
libdeflate_decompressor *threadDecompressor();

} // namespace backupstreams

} // namespace records
