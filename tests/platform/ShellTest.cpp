// SPDX-License-Identifier: GPL-2.0-or-later
// Trash and program path stand-ins.
#include "platform/shell/ModulePath.h"
#include "platform/shell/Trash.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

TEST(Shell, ModuleFileNameCanBePlacedByTests)
{
    const QString real = shell::moduleFileName();
    EXPECT_TRUE(QFileInfo(real).isAbsolute());
    {
        testsupport::ProgramFolder prog;
        EXPECT_EQ(shell::moduleFileName(), prog.programFile());
        EXPECT_EQ(shell::moduleFolder(), prog.folder());
    }
    EXPECT_EQ(shell::moduleFileName(), real);
}

TEST(Shell, TrashMakesItsFoldersFirstAndRecordsTheOrigin)
{
    // The test main leaves XDG_DATA_HOME's folder uncreated: the case where Qt 6.4 would put the
    // item into the working directory.
    QDir(qEnvironmentVariable("XDG_DATA_HOME")).removeRecursively();
    QTemporaryDir work;
    const QString folder = work.path() + QStringLiteral("/pics/17");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/20240305_1.jpg"), "x"));

    ASSERT_TRUE(shell::moveToTrash(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QString trash = shell::homeTrashFolder();
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/17/20240305_1.jpg")));

    QSettings info(trash + QStringLiteral("/info/17.trashinfo"), QSettings::IniFormat);
    EXPECT_EQ(info.value(QStringLiteral("Trash Info/Path")).toString(),
              QFileInfo(folder).absoluteFilePath());
    EXPECT_FALSE(info.value(QStringLiteral("Trash Info/DeletionDate")).toString().isEmpty());

    EXPECT_FALSE(shell::moveToTrash(folder));
}

} // namespace
