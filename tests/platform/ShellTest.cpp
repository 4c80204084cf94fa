// SPDX-License-Identifier: GPL-2.0-or-later
// Trash and program path stand-ins.
#include "platform/shell/ModulePath.h"
#include "platform/shell/Trash.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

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

// The record names the real path the item had, percent-encoded as file managers read it,
// also when the item is named otherwise in the trash; putting it back needs nothing else.
TEST(Shell, TrashRecordsTheRealPathAndPutsItBack)
{
    QTemporaryDir work;
    const QString folder = work.path() + QStringLiteral("/data folder/pics/17");
    const QString picture = folder + QStringLiteral("/20240305 #1%.jpg");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(testsupport::writeFile(picture, "x"));

    const std::optional<shell::TrashedItem> item =
        shell::moveToTrashAs(picture, QStringLiteral("M-1 W\u00e4ng 20240305 #1%.jpg"));
    ASSERT_TRUE(item);
    EXPECT_FALSE(QFileInfo::exists(picture));
    EXPECT_EQ(item->original, picture);
    EXPECT_EQ(item->file, shell::homeTrashFolder() +
                              QStringLiteral("/files/M-1 W\u00e4ng 20240305 #1%.jpg"));
    const QByteArray record = testsupport::readFile(item->info);
    const QByteArray encoded = QFile::encodeName(work.path()).toPercentEncoding("/") +
                               "/data%20folder/pics/17/20240305%20%231%25.jpg";
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=" + encoded + "\nDeletionDate="))
        << record.toStdString();
    EXPECT_EQ(shell::trashInfoPath(QStringLiteral("/a b/\u00e4")), QByteArray("/a%20b/%C3%A4"));

    // Something in its place now is never overwritten; once it is gone the item goes back.
    ASSERT_TRUE(testsupport::writeFile(picture, "new"));
    EXPECT_FALSE(shell::restoreFromTrash(*item));
    EXPECT_EQ(testsupport::readFile(picture), "new");
    EXPECT_TRUE(QFileInfo::exists(item->file));
    ASSERT_TRUE(QFile::remove(picture));
    ASSERT_TRUE(QDir(work.path() + QStringLiteral("/data folder")).removeRecursively());
    EXPECT_TRUE(shell::restoreFromTrash(*item));
    EXPECT_EQ(testsupport::readFile(picture), "x");
    EXPECT_FALSE(QFileInfo::exists(item->file));
    EXPECT_FALSE(QFileInfo::exists(item->info));
    EXPECT_FALSE(shell::restoreFromTrash(*item));
}

} // namespace
