// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of writing, reading and checking backup containers.
#include "records/BackupContainer.h"
#include "tests/records/files/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

using filetree::entry;
using filetree::put;
using filetree::rawEntry;
using filetree::snapshot;

namespace {

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Seeded, so each run and each thread count sees the same bytes, and byte-exact comparisons
// between backups are possible.
QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(size, '\0');
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

// Like a JPEG picture: random bytes (no byte more frequent than another), a few per cent of
// them repeating strings met before, so that deflate shrinks it by only a few per cent.
QByteArray pictureLike(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b = randomBytes(size, seed);
    // Every 1024 bytes from offset 4096 on, 32 bytes are copied from 32 to 4031 bytes earlier; at
    // 4096 the source starts between 65 and 4064, so it always ends at or before the target and
    // never overlaps it, and about 32 of each 1024 bytes, some 3 per cent, repeat.
    for (int at = 4096; at + 32 <= size; at += 1024) {
        const int from = at - 32 - int(gen.bounded(4000));
        std::copy_n(b.constData() + from, 32, b.data() + at);
    }
    return b;
}

} // namespace

// Packs a folder holding an empty file, a 255-byte name, deep and empty folders, then lists,
// verifies and restores it and compares the whole tree.
TEST(BackupContainer, RoundTripKeepsEveryFileAndFolder)
{
    QTemporaryDir dir;
    const QString data = dir.path() + QStringLiteral("/data/");
    const QByteArray longName(255, 'n');
    put(data + QStringLiteral("cust.db"), randomBytes(3000, 1));
    put(data + QStringLiteral("vx.db"), QByteArray(5000, 'v'));
    put(data + QStringLiteral("cust.px"), QByteArray()); // an empty file
    put(data + QStringLiteral("pics/17/20240102_1.jpg"), randomBytes(70000, 2));
    put(data + QStringLiteral("pics/17/Thumbs.db"), "cache of a client folder");
    put(data + QStringLiteral("pics/3/") + QFile::decodeName(longName), "long name");
    put(data + QStringLiteral("a/b/c/deep.txt"), "deep");
    // An empty folder holds no file, and entries are made only for files, so it is not stored.
    QDir().mkpath(data + QStringLiteral("empty"));

    const QString backup = dir.path() + QStringLiteral("/all.backup");
    records::PackFolder(data, records::Subfolders::Include, backup);

    std::map<QString, std::pair<QString, qint64>> listed;
    // Stored folders use backslashes and end in one, and files at the top have an empty folder, so
    // folder plus name is a unique key.
    for (const records::BackupEntry &e : records::ListContainer(backup))
        listed[e.folder + e.name] = {e.folder, e.size};
    // Seven files in all; the empty folder adds no entry.
    EXPECT_EQ(listed.size(), 7u);
    EXPECT_EQ(listed[QStringLiteral("cust.db")], std::make_pair(QString(), qint64(3000)));
    EXPECT_EQ(listed[QStringLiteral("pics\\17\\20240102_1.jpg")].first,
              QStringLiteral("pics\\17\\"));
    EXPECT_EQ(listed[QStringLiteral("cust.px")].second, 0);
    // VerifyContainer gives one result per entry, the same seven.
    EXPECT_EQ(records::VerifyContainer(backup).size(), 7u);

    // Into an empty program folder: data/ and all its folders come back, the empty one does not.
    const QString restored = dir.path() + QStringLiteral("/prog/data");
    // Neither prog nor data exists yet, so the restore must create the whole path.
    records::UnpackContainer(backup, restored, records::ExistingFiles::Replace, records::Placement::AsStored);
    auto expected = snapshot(data);
    // The snapshot keys folders with a trailing slash; only the empty folder is missing after the
    // restore.
    expected.erase(QStringLiteral("empty/"));
    EXPECT_EQ(snapshot(restored), expected);

    // A 255-byte name is stored with the length byte FF.
    const QByteArray bytes = readAll(backup);
    // The length byte is a single unsigned byte, and 255 is the largest name it can describe.
    EXPECT_TRUE(bytes.contains(char(0xFF) + longName));
}

// The entries exactly as laid out: folder length, folder, name length, name, sizes, stream.
TEST(BackupContainer, ExactBytesOfTinyContainers)
{
    // The custEntry layout is folder length 0, name length 7 with the name, then size 255 and
    // compressed size 12 as little-endian 32-bit words, then the 12 stream bytes.
    const QByteArray custDb = QByteArray(255, 'A');
    const QByteArray custEntry =
        QByteArray::fromHex("00 07") + "cust.db" + QByteArray::fromHex("ff000000 0c000000") +
        QByteArray::fromHex("789c73741cd10000625f40c0");
    // An empty file is stored with both sizes zero and no stream bytes at all, not with an empty
    // zlib stream.
    const QByteArray emptyEntry = QByteArray::fromHex("08") + "pics\\17\\" +
                                  QByteArray::fromHex("0e") + "20240102_1.jpg" +
                                  QByteArray::fromHex("00000000 00000000");
    const struct {
        const char *file;
        QByteArray contents;
        QByteArray container;
    } cases[] = {
        {"cust.db", custDb, custEntry},
        {"pics/17/20240102_1.jpg", QByteArray(), emptyEntry},
    };
    // Each case gets its own folder, so the container holds exactly one entry and must match byte
    // for byte.
    for (const auto &c : cases) {
        QTemporaryDir dir;
        put(dir.path() + QStringLiteral("/data/") + QLatin1String(c.file), c.contents);
        records::PackFolder(dir.path() + QStringLiteral("/data/"), records::Subfolders::Include, dir.path() + "/t.backup");
        EXPECT_EQ(readAll(dir.path() + "/t.backup").toHex(' '), c.container.toHex(' '))
            << c.file;
    }

    // Read back, the two hand-made entries give both files.
    QTemporaryDir dir;
    // A container is entries back to back with no header of its own, so concatenating two entries
    // makes a valid container.
    put(dir.path() + "/t.backup", custEntry + emptyEntry);
    records::UnpackContainer(dir.path() + "/t.backup", dir.path() + "/data", records::ExistingFiles::Replace, records::Placement::AsStored);
    const auto tree = snapshot(dir.path() + "/data");
    EXPECT_EQ(tree.at(QStringLiteral("cust.db")), custDb);
    EXPECT_EQ(tree.at(QStringLiteral("pics/17/20240102_1.jpg")), QByteArray());
}

// A backup made now is read by any zlib: each entry parsed and inflated here with zlib alone, as
// the readers of earlier versions do. What does not deflate is stored blocks, at a copy's size.
TEST(BackupContainer, NewBackupsInflateWithPlainZlib)
{
    const QByteArray table = QByteArray("client row;").repeated(20000);
    enum Kind { Shrunk, ShrunkALittle, Stored };
    // 65535 bytes fit one stored block and 65536 need two; the vx.db case repeats the table 30
    // times, about 6.6 million bytes, past the 4 MiB at which packing streams.
    const struct {
        const char *file;
        QByteArray contents;
        Kind kind;
    } cases[] = {
        {"cust.db", table, Shrunk},
        {"vx.db", table.repeated(30), Shrunk},                       // over 4 MiB: streamed
        {"pics/17/20240102_1.jpg", randomBytes(150000, 3), Stored},  // three blocks
        {"pics/17/20240102_2.jpg", randomBytes(65535, 4), Stored},   // one full block
        {"pics/17/20240102_3.jpg", randomBytes(65536, 5), Stored},   // one more byte: two
        {"pics/17/20240102_4.jpg", randomBytes(5 << 20, 6), Stored}, // streamed
        {"pics/17/20240102_5.jpg", pictureLike(300000, 7), ShrunkALittle}, // the fast deflate
    };
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    for (const auto &c : cases)
        put(data + QLatin1String(c.file), c.contents);
    const QString backup = dir.path() + "/new.backup";
    records::PackFolder(data, records::Subfolders::Include, backup);

    const QByteArray bytes = readAll(backup);
    // Entries are parsed here with no help from the code under test, so the layout itself is what
    // is checked.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    qsizetype at = 0;
    const auto le32 = [&](qsizetype i) {
        return quint32(p[i]) | quint32(p[i + 1]) << 8 | quint32(p[i + 2]) << 16 | quint32(p[i + 3]) << 24;
    };
    std::map<QString, QByteArray> inflated;
    while (at < bytes.size()) {
        // A length byte and that many folder bytes, backslashes turned into slashes, then a length
        // byte and the name appended to them.
        QByteArray path = bytes.mid(at + 1, p[at]).replace('\\', '/');
        at += 1 + p[at];
        path += bytes.mid(at + 1, p[at]);
        at += 1 + p[at];
        // Uncompressed size first, compressed size second, both little-endian.
        const quint32 size = le32(at), compressed = le32(at + 4);
        at += 8;
        // Stops at a length running past the file before zlib is given memory outside the buffer.
        ASSERT_LE(at + qsizetype(compressed), bytes.size()) << path.constData();
        QByteArray out(qsizetype(size), '\0');
        // Zero-filling leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
        z_stream zs{};
        ASSERT_EQ(inflateInit(&zs), Z_OK);
        zs.next_in = const_cast<Bytef *>(p + at);
        zs.avail_in = compressed;
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = size;
        // A single Z_FINISH call into an output exactly size bytes long must reach the stream's
        // end.
        EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END) << path.constData();
        // Both counters at zero: the stream filled its compressed length exactly and produced
        // exactly the stored size.
        EXPECT_EQ(zs.avail_in, 0u) << path.constData();
        EXPECT_EQ(zs.avail_out, 0u) << path.constData();
        inflateEnd(&zs);
        for (const auto &c : cases) {
            if (path != c.file)
                continue;
            // Stored blocks hold at most 65535 bytes, so this rounds up; 150000 gives 215534 /
            // 65535 = 3, and 65536 gives 2.
            const quint64 blocks = (quint64(size) + 65534) / 65535;
            if (c.kind == Stored)
                EXPECT_EQ(compressed, 2 + 5 * blocks + size + 4) << c.file;
            else if (c.kind == Shrunk)
                EXPECT_LT(compressed, size / 50) << c.file;
            else
                EXPECT_TRUE(compressed < size * 0.99 && compressed > size * 0.9) << c.file << " " << compressed;
        }
        inflated[QString::fromUtf8(path)] = out;
        at += compressed;
    }
    // One entry per case, with no extra or duplicate entry.
    ASSERT_EQ(inflated.size(), std::size(cases));
    for (const auto &c : cases)
        EXPECT_TRUE(inflated[QLatin1String(c.file)] == c.contents) << c.file;
}

// Backups of earlier versions and of other zlib writers restore: streams at every level,
// zlib's own stored blocks, and one larger than what is inflated in one piece.
TEST(BackupContainer, StreamsOfOtherWritersRestore)
{
    // Text deflates well, noise does not, and large is 9 MiB of one byte followed by the noise.
    const QByteArray text = QByteArray("inspection day;").repeated(3000);
    const QByteArray noise = randomBytes(200000, 9);
    const QByteArray large = QByteArray(9 << 20, 'z') + noise;
    const struct {
        const char *name;
        QByteArray contents;
        int level;
    } cases[] = {
        {"a", text, -1}, {"b", text, 9}, {"c", text, 1}, {"d", text, 0},
        {"e", noise, -1}, {"f", noise, 0}, {"g", large, -1}, {"h", large, 0},
    };
    QTemporaryDir dir;
    QByteArray container;
    for (const auto &c : cases)
        container += filetree::rawEntry("", c.name, qint32(c.contents.size()),
                                        filetree::zlibStream(c.contents, c.level));
    put(dir.path() + "/old.backup", container);
    // CheckContainer returns the number of sound entries it read, here one per case.
    EXPECT_EQ(records::CheckContainer(dir.path() + "/old.backup"), int(std::size(cases)));
    records::UnpackContainer(dir.path() + "/old.backup", dir.path() + "/data", records::ExistingFiles::Replace, records::Placement::AsStored);
    const auto tree = snapshot(dir.path() + "/data");
    for (const auto &c : cases)
        EXPECT_TRUE(tree.at(QLatin1String(c.name)) == c.contents) << c.name << " level " << c.level;
}

// Another writer may list folders differently; any order restores.
TEST(BackupContainer, ForeignEntryOrderRestores)
{
    QTemporaryDir dir;
    put(dir.path() + "/other.backup",
        entry("pics\\17\\", "20240102_4.jpg", "four") + entry("", "cust.db", "clients") +
            entry("pics\\", "note.txt", "") + entry("pics\\17\\", "20240102_1.jpg", "one") +
            entry("", "vx.db", QByteArray(10000, 'x')));
    records::UnpackContainer(dir.path() + "/other.backup", dir.path() + "/data", records::ExistingFiles::Replace, records::Placement::AsStored);
    // The snapshot marks each folder with "<dir>" under a key ending in a slash.
    const std::map<QString, QByteArray> expected = {
        {"cust.db", "clients"},
        {"vx.db", QByteArray(10000, 'x')},
        {"pics/", "<dir>"},
        {"pics/note.txt", ""},
        {"pics/17/", "<dir>"},
        {"pics/17/20240102_1.jpg", "one"},
        {"pics/17/20240102_4.jpg", "four"},
    };
    EXPECT_EQ(snapshot(dir.path() + "/data"), expected);
}

// A damaged or hostile container changes nothing at all, wherever the fault sits.
TEST(BackupContainer, DamagedContainersChangeNothing)
{
    const QByteArray good = entry("", "cust.db", "new clients") +
                            entry("pics\\17\\", "20240102_1.jpg", QByteArray(4000, 'p'));
    const QByteArray last = entry("", "vx.db", QByteArray(3000, 'v'));
    QByteArray badAdler = last;
    // The last byte belongs to the stream's Adler-32 trailer; flipping bits there keeps the
    // deflate data intact but fails the checksum.
    badAdler[badAdler.size() - 1] = char(badAdler[badAdler.size() - 1] ^ 0x55);
    QByteArray badDeflate = last;
    // These two bytes sit before the four trailer bytes, inside the deflate data itself.
    badDeflate[badDeflate.size() - 8] = char(0xFF);
    badDeflate[badDeflate.size() - 9] = char(0xFF);

    // listed counts the two good entries plus each later entry whose header parses; faults in
    // header, length or path make listing fail, while faults found only by inflating or by the
    // target do not.
    const struct {
        const char *name;
        QByteArray container;
        int listed; // listing reads headers only: entries listed, -1 when it fails
    } cases[] = {
        {"header cut inside the name", good + last.left(4), -1},
        {"header cut inside the sizes", good + last.left(9), -1},
        {"data cut short", good + last.left(last.size() - 5), -1},
        {"bad Adler-32", good + badAdler, 3},
        {"bad deflate data", good + badDeflate, 3},
        {"garbage after the stream", good + rawEntry("", "vx.db", 3, filetree::zlibStream("abc") + "zz"), 3},
        {"stream ends early", good + rawEntry("", "vx.db", 3000, filetree::zlibStream(QByteArray(3000, 'v')).left(9)), 3},
        {"parent folder", good + entry("..\\", "evil.txt", "x"), -1},
        {"parent inside folder", good + entry("pics\\..\\..\\", "evil.txt", "x"), -1},
        {"absolute folder", good + entry("\\tmp\\", "evil.txt", "x"), -1},
        {"absolute slash folder", good + entry("/tmp/", "evil.txt", "x"), -1},
        {"drive", good + entry("C:\\", "evil.txt", "x"), -1},
        {"slash in name", good + entry("", "../evil.txt", "x"), -1},
        {"NUL in name", good + entry("", QByteArray("ev\0il", 5), "x"), -1},
        {"empty name", good + rawEntry("", "", 0, QByteArray()), -1},
        {"negative size", good + rawEntry("", "vx.db", -1, QByteArray()), -1},
        {"inflates beyond its stored size", good + rawEntry("", "vx.db", 10, filetree::zlibStream(QByteArray(16 << 20, '\0'))), 3},
        {"inflates short of its stored size", good + rawEntry("", "vx.db", 5000, filetree::zlibStream(QByteArray(3000, 'v'))), 3},
        {"stored size without data", good + rawEntry("", "vx.db", 5, QByteArray()), 3},
        {"line feed in a name", good + entry("", "a\nb", "x"), 3},
        {"escape sequence in a folder", good + entry("pics\\\x1b[2J\\", "a.jpg", "x"), 3},
        {"file, then a folder of its name", good + entry("", "x", "file") + entry("x\\", "y", "below"), 4},
        {"folder, then a file of its name", good + entry("x\\", "y", "below") + entry("", "x", "file"), 4},
        {"folder where the data folder holds a file", good + entry("old.txt\\", "y", "below"), 3},
        {"file where the data folder holds a folder", good + entry("", "pics", "file"), 3},
    };

    // Run both against a data folder that already has files and against one that does not exist
    // yet.
    for (const bool targetExists : {true, false}) {
        for (const auto &c : cases) {
            const bool clashWithFolder = QByteArray(c.name).contains("data folder holds");
            // The clash cases need old.txt and pics in the data folder, so they run only when it
            // exists.
            if (clashWithFolder && !targetExists)
                continue;
            QTemporaryDir dir;
            const QString data = dir.path() + QStringLiteral("/prog/data");
            if (targetExists) {
                put(data + "/cust.db", "old clients");
                put(data + "/vx.db", "old pictures table");
                put(data + "/pics/5/20230101_1.jpg", "old picture");
                put(data + "/old.txt", "old file");
            } else {
                QDir().mkpath(dir.path() + QStringLiteral("/prog"));
            }
            const QString backup = dir.path() + QStringLiteral("/bad.backup");
            put(backup, c.container);
            // The snapshot covers the whole temporary folder, so a leftover temporary file or
            // half-made folder anywhere would also show.
            const auto before = snapshot(dir.path());

            // Even with Replace, a fault in the last entry must leave the first two good entries
            // unwritten, so nothing is written before the whole container has been read.
            EXPECT_THROW(records::UnpackContainer(backup, data, records::ExistingFiles::Replace, records::Placement::AsStored), records::FileError) << c.name;
            EXPECT_EQ(snapshot(dir.path()), before) << c.name << " exists=" << targetExists;
            if (c.listed < 0)
                EXPECT_THROW(records::ListContainer(backup), records::FileError) << c.name;
            else
                EXPECT_EQ(records::ListContainer(backup).size(), std::size_t(c.listed)) << c.name;
            // Clashes with the data folder show only when restoring into it.
            if (clashWithFolder)
                continue;
            // Every other fault is found by verification alone, without a target.
            EXPECT_THROW(records::VerifyContainer(backup), records::FileError) << c.name;
        }
    }
}

// A check inflates entries on other threads while it reads on: still it names the first fault in
// the container, wherever a later one sits, and tells its progress entry by entry in order, also
// around an entry too large to be held whole.
TEST(BackupContainer, CheckNamesTheFirstFaultAndTellsProgressInOrder)
{
    QByteArray good, half;
    // After the increment makes i 20, half takes good as it stands, so half holds the first 20
    // entries, p0 to p19.
    for (int i = 0; i < 40; ++i, half = i == 20 ? good : half)
        good += entry("pics\\17\\", QByteArray("p") + QByteArray::number(i), pictureLike(20000, quint32(i)));
    // About 9 MiB plus 1000 bytes, the entry too large to be held whole.
    const QByteArray large = entry("", "vx.db", QByteArray(9 << 20, 'v') + randomBytes(1000, 1));
    QByteArray badAdler = entry("", "cust.db", QByteArray(3000, 'c'));
    badAdler[badAdler.size() - 1] = char(badAdler[badAdler.size() - 1] ^ 0x55);
    // It claims 5000 bytes but inflates to 3000, a fault found only on inflating.
    const QByteArray laterBad = rawEntry("", "z", 5000, filetree::zlibStream(QByteArray(3000, 'v')));

    const struct {
        const char *name;
        QByteArray container;
        // Entries are counted from 1: good holds 40, so an entry right after it is entry 41, and
        // 42 with large in between.
        const char *fault; // in the message; null when sound
    } cases[] = {
        {"sound, a large entry amid", good + large + half, nullptr},
        {"a bad stream, then a cut header", good + badAdler + good + "\x05" "ab", "at entry 41 (cust.db)"},
        {"a bad stream, then another", good + badAdler + good + laterBad, "at entry 41 (cust.db)"},
        {"a bad stream before a large entry", badAdler + good + large, "at entry 1 (cust.db)"},
        {"a bad stream after a large entry", good + large + badAdler + laterBad, "at entry 42 (cust.db)"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString backup = dir.path() + "/c.backup";
        put(backup, c.container);
        int calls = 0;
        qint64 last = 0;
        // Each call must come in order, with files equal to the call count and bytes strictly
        // rising.
        const auto progress = [&](const records::BackupProgress &p) {
            ++calls;
            EXPECT_EQ(p.files, calls) << c.name;
            EXPECT_GT(p.bytes, last) << c.name;
            last = p.bytes;
        };
        if (!c.fault) {
            EXPECT_EQ(records::CheckContainer(backup, progress), calls) << c.name;
            // The final byte count equals the container's whole size, so headers as well as
            // streams are counted.
            EXPECT_EQ(last, c.container.size()) << c.name;
            continue;
        }
        try {
            records::CheckContainer(backup, progress);
            ADD_FAILURE() << c.name << ": no fault found";
        } catch (const records::FileError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.fault))) << c.name << ": " << e.message().toStdString();
            // Every entry before the fault was told, none after it.
            EXPECT_EQ(QString::number(calls + 1), e.message().section(QStringLiteral("at entry "), 1).section(QLatin1Char(' '), 0, 0)) << c.name;
        }
    }

    // What the progress callback raises stops the check at once, even before a fault further on.
    QTemporaryDir dir;
    put(dir.path() + "/c.backup", good + badAdler);
    int calls = 0;
    struct Stop {};
    // The callback's own exception comes out unchanged, and with exactly five calls no later entry
    // was reported after it.
    EXPECT_THROW(records::CheckContainer(dir.path() + "/c.backup",
                                         [&](const records::BackupProgress &) {
                                             if (++calls == 5)
                                                 throw Stop();
                                         }),
                 Stop);
    EXPECT_EQ(calls, 5);
}

TEST(BackupContainer, MissingContainerIsReported)
{
    QTemporaryDir dir;
    EXPECT_THROW(records::UnpackContainer(dir.path() + "/none.backup", dir.path() + "/data", records::ExistingFiles::Replace, records::Placement::AsStored),
                 records::FileError);
    // A missing container creates not even the target folder.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/data"));
}

TEST(BackupContainer, RestoreAddsAndReplacesButNeverDeletes)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    put(data + "/cust.db", "old");
    put(data + "/pics/5/20230101_1.jpg", "not in the backup");
    put(dir.path() + "/b.backup",
        entry("", "cust.db", "new") + entry("pics\\17\\", "20240102_1.jpg", "pic"));

    // Keep leaves the existing cust.db alone but still adds the file that is missing.
    records::UnpackContainer(dir.path() + "/b.backup", data, records::ExistingFiles::Keep, records::Placement::AsStored);
    EXPECT_EQ(readAll(data + "/cust.db"), "old"); // kept: replace is off
    EXPECT_EQ(readAll(data + "/pics/17/20240102_1.jpg"), "pic");

    records::UnpackContainer(dir.path() + "/b.backup", data, records::ExistingFiles::Replace, records::Placement::AsStored);
    EXPECT_EQ(readAll(data + "/cust.db"), "new");
    // Replace overwrites stored files, but a file absent from the backup is never removed.
    EXPECT_EQ(readAll(data + "/pics/5/20230101_1.jpg"), "not in the backup");

    // Without folders every file lands at the top; its folder is still made.
    const QString flat = dir.path() + "/flat";
    // Flat places each file at the top of the target, and its stored folders are still created,
    // empty.
    records::UnpackContainer(dir.path() + "/b.backup", flat, records::ExistingFiles::Replace, records::Placement::Flat);
    const std::map<QString, QByteArray> expected = {
        {"cust.db", "new"}, {"20240102_1.jpg", "pic"}, {"pics/", "<dir>"}, {"pics/17/", "<dir>"}};
    EXPECT_EQ(snapshot(flat), expected);
}

// Compression runs on worker threads; the container must not depend on how many.
TEST(BackupContainer, ThreadCountDoesNotChangeTheBytes)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    // 180 pictures of varied size; client 1, slot 1 gets 1000 + 997 = 1997 random bytes plus 50
    // 'z' bytes.
    for (int client = 1; client <= 30; ++client)
        for (int slot = 1; slot <= 6; ++slot)
            put(data + QStringLiteral("pics/%1/20240102_%2.jpg").arg(client).arg(slot),
                randomBytes(1000 + client * 997 % 20000, quint32(client * 10 + slot)) +
                    QByteArray(client * 50, 'z'));
    // 6 MiB of one byte plus 1 MiB of noise, past the 4 MiB at which packing streams.
    put(data + "cust.db", QByteArray(6 << 20, 'c') + randomBytes(1 << 20, 7)); // over 4 MiB
    put(data + "vx.db", QByteArray());

    QByteArray first;
    for (int threads : {1, 2, 3}) {
        const QString backup = dir.path() + QStringLiteral("/%1.backup").arg(threads);
        records::PackOptions options;
        options.threads = threads;
        int calls = 0;
        options.progress = [&](const records::BackupProgress &p) {
            ++calls;
            // 30 clients times 6 slots plus the two tables gives 182.
            EXPECT_EQ(p.totalFiles, 182);
            // Files are reported in order whatever the number of threads.
            EXPECT_EQ(p.files, calls);
        };
        records::PackFolder(data, records::Subfolders::Include, backup, options);
        EXPECT_EQ(calls, 182);
        if (first.isEmpty())
            first = readAll(backup);
        else
            EXPECT_TRUE(readAll(backup) == first) << threads << " threads";
    }
    const QString restored = dir.path() + "/restored";
    records::UnpackContainer(dir.path() + "/1.backup", restored, records::ExistingFiles::Replace, records::Placement::AsStored);
    EXPECT_EQ(snapshot(restored), snapshot(data));
}

TEST(BackupContainer, PackRefusesWhatTheContainerCannotHold)
{
    // Three such folders with their separators make a stored folder of 3 × 121 = 363 bytes, past
    // the 255 a length byte holds.
    const QString deep = QString(120, QLatin1Char('d'));
    const struct {
        const char *name;
        std::function<void(const QString &data)> make;
    } cases[] = {
        {"folder over 255 bytes", [deep](const QString &d) { put(d + deep + "/" + deep + "/" + deep + "/f", "x"); }},
        {"file of 2 GiB", [](const QString &d) {
             put(d + "big.db", "");
             // Extending with truncate makes a 2^31-byte file without writing data; that is one
             // past the largest positive signed 32-bit size.
             ASSERT_EQ(::truncate(QFile::encodeName(d + "big.db").constData(), 0x80000000LL), 0);
         }},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString data = dir.path() + "/data/";
        put(data + "cust.db", "clients");
        c.make(data);
        // An older backup of the same name stays as it was.
        put(dir.path() + "/t.backup", "previous backup");
        try {
            records::PackFolder(data, records::Subfolders::Include, dir.path() + "/t.backup");
            ADD_FAILURE() << c.name << " was packed";
        } catch (const records::FileError &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
        EXPECT_EQ(readAll(dir.path() + "/t.backup"), "previous backup") << c.name;
        // Only t.backup remains in the temporary folder, hidden files included, so no temporary
        // output was left behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << c.name;
    }
}

// Pack and restore go by one name rule: what a restore would refuse is left out of the backup
// and named, so that the backup itself stays restorable. The tables' journals are left out too.
TEST(BackupContainer, PackLeavesOutWhatARestoreWouldRefuse)
{
    const struct {
        const char *name;
        QByteArray path;     // below the data folder, as the file system spells it
        QByteArray leftOut;  // what is named as left out (a folder ends in a slash)
    } cases[] = {
        {"backslash", "pics/17/a\\b.jpg", "pics/17/a\\b.jpg"},
        {"line feed", "pics/17/a\nb.jpg", "pics/17/a\nb.jpg"},
        {"escape", "a\x1b[2J.jpg", "a\x1b[2J.jpg"},
        {"delete", "a\x7f.jpg", "a\x7f.jpg"},
        {"C1 next line U+0085", "pics/17/a\xc2\x85.jpg", "pics/17/a\xc2\x85.jpg"},
        {"C1 CSI U+009B in a folder", "pics/\xc2\x9b" "2J/1.jpg", "pics/\xc2\x9b" "2J/"},
        {"drive", "C:x.jpg", "C:x.jpg"},
        {"table journal", "cust.db-journal", "cust.db-journal"},
        {"table wal", "vx.db-wal", "vx.db-wal"},
        {"table shm", "cust.db-shm", "cust.db-shm"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString data = dir.path() + "/data/";
        put(data + "cust.db", "clients");
        put(data + "pics/17/20240102_1.jpg", "picture");
        // Only beside the tables is such a name a journal of one.
        put(data + "pics/17/cust.db-journal", "a picture named oddly");
        // decodeName turns the raw bytes into the file system's own spelling, so control bytes and
        // C1 characters reach the name as given.
        put(data + QFile::decodeName(c.path), "left out");
        const QString backup = dir.path() + "/t.backup";

        const records::PackResult packed = records::PackFolder(data, records::Subfolders::Include, backup);
        // Three files are packed: cust.db, the picture and the oddly named journal.
        EXPECT_EQ(packed.files, 3) << c.name;
        EXPECT_EQ(packed.leftOutCount, 1) << c.name;
        ASSERT_EQ(packed.leftOut.size(), 1u) << c.name;
        // The full path is named; when a folder is refused, only the folder is named, with a
        // trailing slash, not each file below it.
        EXPECT_EQ(packed.leftOut[0].path, data + QFile::decodeName(c.leftOut)) << c.name;
        EXPECT_FALSE(packed.leftOut[0].why.isEmpty()) << c.name;

        QStringList stored;
        for (const records::BackupEntry &e : records::ListContainer(backup))
            stored << e.path;
        stored.sort();
        EXPECT_EQ(stored, QStringList({"cust.db", "pics/17/20240102_1.jpg", "pics/17/cust.db-journal"}))
            << c.name;
        // The backup that results passes the check and restores without error.
        EXPECT_EQ(records::CheckContainer(backup), 3) << c.name;
        EXPECT_NO_THROW(records::UnpackContainer(backup, dir.path() + "/back", records::ExistingFiles::Replace, records::Placement::AsStored)) << c.name;
    }
}

// The same rule on the way in: a stored name with a C1 control is refused as a C0 one is.
TEST(BackupContainer, RestoreRefusesControlCharactersOfBothRanges)
{
    // A C1 control U+0080 to U+009F is stored in UTF-8 as C2 followed by 80 to 9F.
    const struct {
        const char *name;
        QByteArray folder;
        QByteArray file;
    } cases[] = {
        {"C0 in a name", "", "a\x01.jpg"},
        {"C1 in a name", "", "a\xc2\x85.jpg"},
        {"C1 in a folder", "pics\\\xc2\x9f\\", "1.jpg"},
        {"last C1", "", "\xc2\x9f.jpg"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString backup = dir.path() + "/c.backup";
        put(backup, entry("", "cust.db", "clients") + entry(c.folder, c.file, "x"));
        EXPECT_THROW(records::CheckContainer(backup), records::FileError) << c.name;
        EXPECT_THROW(records::UnpackContainer(backup, dir.path() + "/data", records::ExistingFiles::Replace, records::Placement::AsStored),
                     records::FileError)
            << c.name;
        // cust.db is sound, yet nothing is written, so the refusal comes before any file is made.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/data/cust.db")) << c.name;
        // Listing does not refuse these names; it reads headers only.
        EXPECT_EQ(records::ListContainer(backup).size(), 2u) << c.name; // listed, escaped by the tool
    }
    // U+00A0 is the first character past the C1 range: an ordinary name.
    QTemporaryDir dir;
    // U+00A0 is stored in UTF-8 as C2 A0.
    put(dir.path() + "/ok.backup", entry("", "a\xc2\xa0.jpg", "x"));
    EXPECT_NO_THROW(records::UnpackContainer(dir.path() + "/ok.backup", dir.path() + "/data", records::ExistingFiles::Replace, records::Placement::AsStored));
}

TEST(BackupContainer, BackupWrittenIntoTheFolderDoesNotPackItself)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data/";
    put(data + "cust.db", "clients");
    put(data + "self.backup", "older backup");
    // The backup is written inside the folder being packed, where an older backup of the same name
    // already lies.
    records::PackFolder(data, records::Subfolders::Include, data + "self.backup");
    const auto entries = records::ListContainer(data + "self.backup");
    // Only cust.db is stored; neither the older backup nor the new one is packed into itself.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, QStringLiteral("cust.db"));
}

TEST(BackupContainer, PackIntoMissingFolderOrFromMissingFolderFails)
{
    QTemporaryDir dir;
    put(dir.path() + "/data/cust.db", "x");
    // The output's folder does not exist and is not created.
    EXPECT_THROW(records::PackFolder(dir.path() + "/data/", records::Subfolders::Include, dir.path() + "/no/such/t.backup"),
                 records::FileError);
    EXPECT_THROW(records::PackFolder(dir.path() + "/nothing/", records::Subfolders::Include, dir.path() + "/t.backup"), records::FileError);
    // Neither failed call leaves a backup file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/t.backup"));
}
