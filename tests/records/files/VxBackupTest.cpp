// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the vxbackup command-line tool: exit codes and messages a scheduled job relies on.
#include "platform/clip/ClipReader.h"
#include "platform/clip/ClipWriter.h"
#include "platform/jpeg/JpegCodec.h"
#include "records/TableFiles.h"
#include "tests/records/files/FileTree.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::ToolRun;

// Runs the built tool found at VXBACKUP_PATH with these arguments and returns its exit code and
// its captured output.
ToolRun vxbackup(const QStringList &args)
{
    return testsupport::runTool(QStringLiteral(VXBACKUP_PATH), args);
}

} // namespace

TEST(VxBackup, BackupVerifyListRestore)
{
    QTemporaryDir dir;
    // cust.db is 255 bytes of filler, not a real table, which is why the backup needs
    // --no-table-check.
    filetree::put(dir.path() + "/data/cust.db", QByteArray(255, 'c'));
    filetree::put(dir.path() + "/data/pics/17/20240102_1.jpg", "picture");
    const QString backup = dir.path() + "/night.backup";

    // Stand-in tables: not checked when they are packed either.
    EXPECT_EQ(vxbackup({"--no-table-check", "backup", dir.path() + "/data", backup}).code, 0);
    const ToolRun verify = vxbackup({"verify", backup});
    EXPECT_EQ(verify.code, 0);
    // verify reports the number of entries: cust.db and the one picture.
    EXPECT_TRUE(verify.out.contains("2 files")) << verify.out.toStdString();

    const ToolRun list = vxbackup({"list", backup});
    EXPECT_EQ(list.code, 0);
    // list prints the data size, a tab and more columns before the name. The 255 is cust.db's
    // size, and names use forward slashes.
    EXPECT_TRUE(list.out.contains("255\t")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("pics/17/20240102_1.jpg")) << list.out.toStdString();

    // These tables are stand-ins; real ones are opened and checked unless told otherwise.
    EXPECT_EQ(vxbackup({"restore", backup, dir.path() + "/back"}).code, 1);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/back"));
    EXPECT_EQ(vxbackup({"--no-table-check", "restore", backup, dir.path() + "/back"}).code, 0);
    // The restored tree matches the source tree file for file and byte for byte.
    EXPECT_EQ(filetree::snapshot(dir.path() + "/back"), filetree::snapshot(dir.path() + "/data"));
}

TEST(VxBackup, RestoreChecksRealTablesWithTheInstallationsPassword)
{
    QTemporaryDir dir;
    records::createEmptyTables(dir.path() + "/prog/data/");
    const QString backup = dir.path() + "/tables.backup";
    // Real empty tables pass the check, so no flag is needed here.
    ASSERT_EQ(vxbackup({"backup", dir.path() + "/prog/data", backup}).code, 0);

    // A config file with another table password in the target's parent folder makes the check
    // fail. The result must be exit 1, a message that nothing was restored, and no table written.
    filetree::put(dir.path() + "/other/venulux.conf", "[Database]\nTablePassword=another\n");
    const ToolRun refused = vxbackup({"restore", backup, dir.path() + "/other/data"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("nothing was restored")) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/other/data/cust.db"));

    // Without such a config, the restored table opens with the default password.
    EXPECT_EQ(vxbackup({"restore", backup, dir.path() + "/prog2/data"}).code, 0);
    EXPECT_NO_THROW(records::checkTableFile(dir.path() + "/prog2/data/cust.db",
                                            records::defaultTablePassword(), "cust"));
}

// A stored name cannot forge lines or steer the terminal; a folder stored without its trailing
// separator is listed where a restore would put it.
TEST(VxBackup, NamesAreEscapedAndListedAsRestoreWritesThem)
{
    QTemporaryDir dir;
    const QString backup = dir.path() + "/odd.backup";
    // Three hand-made entries: a name holding a newline and tabs, a folder stored with a backslash
    // and no trailing separator, and a name holding a terminal escape sequence.
    filetree::put(backup, filetree::entry("", "a\n0\t0\tforged.jpg", "x") +
                              filetree::entry("pics\\17", "b.jpg", "y") +
                              filetree::entry("", "c\x1b[2J.jpg", "z"));
    const ToolRun list = vxbackup({"list", backup});
    EXPECT_EQ(list.code, 0);
    // Each line holds the data size 1, the compressed length 9, and the name. Control bytes print
    // as \xNN, the folder's backslash becomes /, and a separator is added before the name.
    EXPECT_EQ(list.out, QStringLiteral("1\t9\ta\\x0a0\\x090\\x09forged.jpg\n"
                                       "1\t9\tpics/17/b.jpg\n"
                                       "1\t9\tc\\x1b[2J.jpg\n"));

    // Restore refuses these names with exit 1. Its error shows the escaped form and never the raw
    // escape byte, and verify also fails.
    const ToolRun restore = vxbackup({"--no-table-check", "restore", backup, dir.path() + "/data"});
    EXPECT_EQ(restore.code, 1);
    EXPECT_TRUE(restore.err.contains("\\x0a")) << restore.err.toStdString();
    EXPECT_FALSE(restore.err.contains('\x1b'));
    EXPECT_EQ(vxbackup({"verify", backup}).code, 1);
}

TEST(VxBackup, FailuresExitNonZeroWithAMessage)
{
    QTemporaryDir dir;
    // Keeps the first 20 bytes of one entry: 17 header bytes (1 + 0 + 1 + 7 + 4 + 4) and only 3
    // bytes of its stream.
    filetree::put(dir.path() + "/cut.backup",
                  filetree::entry("", "cust.db", QByteArray(500, 'c')).left(20));
    const struct {
        QStringList args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"backup"}, 2},
        {{"unknown", "x"}, 2},
        {{"--threads", "0", "backup", dir.path(), dir.path() + "/x.backup"}, 2},
        {{"backup", dir.path() + "/missing", dir.path() + "/x.backup"}, 1},
        {{"backup", dir.path(), dir.path() + "/no/folder/x.backup"}, 1},
        {{"verify", dir.path() + "/missing.backup"}, 1},
        {{"verify", dir.path() + "/cut.backup"}, 1},
        {{"list", dir.path() + "/cut.backup"}, 1},
        {{"restore", dir.path() + "/cut.backup", dir.path() + "/data"}, 1},
    };
    for (const auto &c : cases) {
        const ToolRun r = vxbackup(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
    }
    // None of the failed restores leaves a data folder behind.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/data"));
}

// What a backup or restore leaves out is named on stderr, with an exit status of its own, so
// that a scheduled job notices; the rest of the work is done.
TEST(VxBackup, LeftOutFilesAreNamedWithTheirOwnExitStatus)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    filetree::put(data + "/cust.db", QByteArray(255, 'c'));
    filetree::put(data + "/cust.db-journal", "a crashed save's journal");
    // U+0085, a control character encoded in UTF-8 as C2 85, inside a file name.
    filetree::put(data + "/pics/17/a\xc2\x85" "b.jpg", "odd name");
    filetree::put(data + "/pics/17/20240102_1.jpg", "picture");

    const QString backup = dir.path() + "/night.backup";
    const ToolRun packed = vxbackup({"--no-table-check", "backup", data, backup});
    // Exit 3 means the backup was written but left files out. The journal and the odd name are
    // each named, the latter escaped as \x85 and never printed raw.
    EXPECT_EQ(packed.code, 3) << packed.err.toStdString();
    EXPECT_TRUE(packed.err.contains("left out, not backed up: \"" + data + "/cust.db-journal\""))
        << packed.err.toStdString();
    EXPECT_TRUE(packed.err.contains("left out, not backed up: \"" + data + "/pics/17/a\\x85b.jpg\""))
        << packed.err.toStdString();
    EXPECT_FALSE(packed.err.contains(QChar(0x85)));

    // A linked client folder is named, with the same status.
    QTemporaryDir otherDisk;
    filetree::put(otherDisk.path() + "/20240105_1.jpg", "elsewhere");
    // A client folder that is a symbolic link is left out and named, with the same exit 3.
    ASSERT_TRUE(QFile::link(otherDisk.path(), data + "/pics/19"));
    const ToolRun linked = vxbackup({"--no-table-check", "backup", data, dir.path() + "/linked.backup"});
    EXPECT_EQ(linked.code, 3) << linked.err.toStdString();
    EXPECT_TRUE(linked.err.contains("left out, not backed up: \"" + data + "/pics/19\" (a symbolic link"))
        << linked.err.toStdString();
    QFile::remove(data + "/pics/19");
    // The link is removed first. The first backup then verifies clean with 2 files, cust.db and
    // the picture, since the journal and the odd name were left out.
    const ToolRun clean = vxbackup({"verify", backup});
    EXPECT_EQ(clean.code, 0) << clean.err.toStdString();
    EXPECT_TRUE(clean.out.contains("2 files")) << clean.out.toStdString();

    // A container from elsewhere that holds a table's journal.
    const QString foreign = dir.path() + "/foreign.backup";
    // A container holding a table journal, and a folder stored with a trailing backslash.
    filetree::put(foreign, filetree::entry("", "cust.db-journal", "journal of another station") +
                               filetree::entry("pics\\18\\", "20240103_1.jpg", "picture"));
    const ToolRun verified = vxbackup({"verify", foreign});
    // verify warns with exit 3. The restore skips the journal and keeps the one already in the
    // data folder, but still restores the picture.
    EXPECT_EQ(verified.code, 3);
    EXPECT_TRUE(verified.err.contains("a restore leaves out \"cust.db-journal\"")) << verified.err.toStdString();
    const ToolRun restored = vxbackup({"--no-table-check", "restore", foreign, data});
    EXPECT_EQ(restored.code, 3) << restored.err.toStdString();
    EXPECT_TRUE(restored.err.contains("left out, not restored: \"cust.db-journal\"")) << restored.err.toStdString();
    EXPECT_EQ(testsupport::readFile(data + "/cust.db-journal"), "a crashed save's journal");
    EXPECT_TRUE(QFileInfo::exists(data + "/pics/18/20240103_1.jpg"));
}

// A damaged table is told by the backup with an exit status of its own; the restore that
// refuses it names the way to restore everything else, and that way keeps the folder's table.
TEST(VxBackup, DamagedTableIsToldAndTheRestCanBeRestored)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/prog/data/";
    records::createEmptyTables(data);
    QByteArray vx = testsupport::readFile(data + "vx.db");
    // Zeroes 100 bytes starting 2000 bytes before the end of vx.db, so the table fails its check.
    vx.replace(vx.size() - 2000, 100, QByteArray(100, '\0'));
    ASSERT_TRUE(testsupport::writeFile(data + "vx.db", vx));
    filetree::put(data + "pics/17/20240102_1.jpg", "picture");

    const QString backup = dir.path() + "/night.backup";
    const ToolRun packed = vxbackup({"backup", data, backup});
    // A damaged table gives exit 4, and only vx.db is named. The container itself still verifies
    // with exit 0.
    EXPECT_EQ(packed.code, 4) << packed.err.toStdString();
    EXPECT_TRUE(packed.err.contains("the table vx.db fails its check")) << packed.err.toStdString();
    EXPECT_FALSE(packed.err.contains("cust.db")) << packed.err.toStdString();
    EXPECT_EQ(vxbackup({"verify", backup}).code, 0);

    const QString target = dir.path() + "/prog2/data/";
    records::createEmptyTables(target);
    const QByteArray ownVx = testsupport::readFile(target + "vx.db");
    // A checked restore refuses the whole backup with exit 1. It names both flags and writes
    // nothing, not even pics.
    const ToolRun refused = vxbackup({"restore", backup, target});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("The table vx.db in the backup file")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--leave-out-damaged-tables")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("--no-table-check")) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target + "pics"));

    // With --leave-out-damaged-tables, vx.db is skipped and reported with exit 3. The target keeps
    // its own vx.db, while cust.db and the picture are restored.
    const ToolRun rest = vxbackup({"--leave-out-damaged-tables", "restore", backup, target});
    EXPECT_EQ(rest.code, 3) << rest.err.toStdString();
    EXPECT_TRUE(rest.err.contains("not restored: the table vx.db")) << rest.err.toStdString();
    EXPECT_EQ(testsupport::readFile(target + "vx.db"), ownVx);
    EXPECT_EQ(testsupport::readFile(target + "pics/17/20240102_1.jpg"), "picture");
    EXPECT_EQ(testsupport::readFile(target + "cust.db"), testsupport::readFile(data + "cust.db"));
}

// A slot's clip is a file of the client's day: backed up, verified and restored with the
// pictures, and whole after the restore. A recording waiting for Save (a temporary) is not.
TEST(VxBackup, ClipsTravelWithThePicturesOfTheirDay)
{
    QTemporaryDir dir;
    const QString day = dir.path() + "/data/pics/17/";
    filetree::put(day + "20240102_3.jpg", "picture");
    // The temporary file of an unsaved recording sits in pics and must not be packed.
    filetree::put(dir.path() + "/data/pics/.20240102_5.mkv.k2j4.tmp", "recording not saved");
    {
        // Ten frames, each a single grey level of 20*i, are encoded as JPEG at quality 85 and
        // written with timestamps rising by 33,333. The inner scope ends the writer before the
        // backup reads the file.
        std::vector<unsigned char> rgb(160 * 120 * 3), jpeg;
        std::string error;
        venulux::clip::ClipWriter writer;
        ASSERT_TRUE(writer.open((day + "20240102_3.mkv").toStdString(), 160, 120, 30));
        for (int i = 0; i < 10; ++i) {
            std::fill(rgb.begin(), rgb.end(), static_cast<unsigned char>(20 * i));
            ASSERT_TRUE(jpeg::encodeRgb(rgb.data(), 160 * 3, 160, 120, 85, jpeg, error));
            ASSERT_TRUE(writer.writeFrame(jpeg.data(), jpeg.size(), i * 33'333));
        }
        ASSERT_TRUE(writer.finish());
    }
    const QString backup = dir.path() + "/clips.backup";
    ASSERT_EQ(vxbackup({"--no-table-check", "backup", dir.path() + "/data", backup}).code, 0);
    const ToolRun list = vxbackup({"list", backup});
    EXPECT_TRUE(list.out.contains("pics/17/20240102_3.mkv")) << list.out.toStdString();
    EXPECT_FALSE(list.out.contains(".tmp")) << list.out.toStdString();
    const ToolRun verify = vxbackup({"verify", backup});
    EXPECT_EQ(verify.code, 0) << verify.err.toStdString();
    // Two entries, the picture and the clip; the temporary file is not counted.
    EXPECT_TRUE(verify.out.contains("2 files")) << verify.out.toStdString();

    ASSERT_EQ(vxbackup({"--no-table-check", "restore", backup, dir.path() + "/back"}).code, 0);
    // The restored clip equals the original byte for byte, and it reads back all 10 frames with an
    // empty error.
    EXPECT_EQ(testsupport::readFile(dir.path() + "/back/pics/17/20240102_3.mkv"),
              testsupport::readFile(day + "20240102_3.mkv"));
    venulux::clip::ClipReader reader;
    ASSERT_TRUE(reader.open((dir.path() + "/back/pics/17/20240102_3.mkv").toStdString()));
    venulux::clip::ClipFrame frame;
    int frames = 0;
    while (reader.next(frame))
        ++frames;
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(reader.error(), "");
}
