// SPDX-License-Identifier: GPL-2.0-or-later
// The file that replaces its target only when complete.
#include "platform/shell/StagedFile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Hidden entries are listed too, so a leftover staging file whose name starts with a dot would
// still break the comparison with the one expected name.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

TEST(StagedFile, TheTargetChangesOnlyOnCommitAndNoTemporaryFileStays)
{
    // One case commits and the other lets the object die without commit; both start from a target
    // that holds "old".
    static const struct {
        const char *name;
        bool commit;
        const char *expected;
    } cases[] = {
        {"committed", true, "new contents"},
        {"abandoned", false, "old"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a.jpg"));
        ASSERT_TRUE(writeFile(target, "old"));
        {
            shell::StagedFile file(target);
            ASSERT_TRUE(file.open()) << c.name;
            ASSERT_TRUE(file.write("new ", 4));
            ASSERT_TRUE(file.write("cont____", 8));
            // "new " and "cont____" give 12 bytes; writeAt(8, …) then overwrites the four
            // underscores at offsets 8 to 11, so the contents read "new contents" and the size
            // stays 12.
            ASSERT_TRUE(file.writeAt(8, "ents", 4));
            EXPECT_EQ(file.size(), 12u);
            EXPECT_EQ(readFile(target), "old") << "still the old file while writing";
            if (c.commit) {
                ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
            }
        }
        EXPECT_EQ(readFile(target), c.expected) << c.name;
        EXPECT_EQ(folderEntries(dir.path()), QStringList{QStringLiteral("a.jpg")}) << c.name;
    }
}

TEST(StagedFile, KeepsThePermissionBitsAskedFor)
{
    // Under umask 022, asking for 0777 should give 0755; the mask 0x7077 keeps Qt's owner, group
    // and other flags and drops the ones for the running user.
    const mode_t oldMask = ::umask(022);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("run"));
    shell::StagedFile file(target);
    ASSERT_TRUE(file.open(0777));
    ASSERT_TRUE(file.commit());
    ::umask(oldMask);
    EXPECT_EQ(QFile::permissions(target) & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

TEST(StagedFile, AMissingFolderIsReportedWithTheTargetsName)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("gone/a.jpg"));
    shell::StagedFile file(target);
    // The folder "gone" was never made, so open fails, and the write and commit after it must fail
    // too instead of creating anything.
    EXPECT_FALSE(file.open());
    EXPECT_TRUE(file.errorString().contains(target)) << file.errorString().toStdString();
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_FALSE(file.commit());
}

} // namespace
