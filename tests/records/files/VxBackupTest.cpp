// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the vxbackup command-line tool: exit codes and messages a scheduled job relies on.
#include "tests/records/files/FileTree.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int code;
    QString out;
    QString err;
};

ToolRun vxbackup(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(VXBACKUP_PATH), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

TEST(VxBackup, BackupVerifyListRestore)
{
    QTemporaryDir dir;
    filetree::put(dir.path() + "/data/cust.db", QByteArray(255, 'c'));
    filetree::put(dir.path() + "/data/pics/17/20240102_1.jpg", "picture");
    const QString backup = dir.path() + "/night.backup";

    EXPECT_EQ(vxbackup({"backup", dir.path() + "/data", backup}).code, 0);
    const ToolRun verify = vxbackup({"verify", backup});
    EXPECT_EQ(verify.code, 0);
    EXPECT_TRUE(verify.out.contains("2 files")) << verify.out.toStdString();

    const ToolRun list = vxbackup({"list", backup});
    EXPECT_EQ(list.code, 0);
    EXPECT_TRUE(list.out.contains("255\t")) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains("pics/17/20240102_1.jpg")) << list.out.toStdString();

    EXPECT_EQ(vxbackup({"restore", backup, dir.path() + "/back"}).code, 0);
    EXPECT_EQ(filetree::snapshot(dir.path() + "/back"), filetree::snapshot(dir.path() + "/data"));
}

TEST(VxBackup, FailuresExitNonZeroWithAMessage)
{
    QTemporaryDir dir;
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
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/data"));
}
