// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the picture file names, the trash and the thumbnail cache clean-up.
#include "records/Folders.h"
#include "records/PictureFiles.h"
#include "tests/records/files/FileTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

using filetree::put;

// The path is the pictures folder, the id in decimal, the day as yyyyMMdd, an underscore, the slot
// and .jpg. For example, id 17 on 31 Dec 1999 in slot 6 gives 17/19991231_6.jpg.
TEST(PictureFiles, NameRuleIsDecimalIdDaySlotLowerCaseJpg)
{
    const QString pictures = QStringLiteral("/p/data/pics/");
    static const struct {
        int id;
        QDate day;
        int slot;
        const char *path;
    } cases[] = {
        {7, QDate(2024, 1, 2), 3, "/p/data/pics/7/20240102_3.jpg"},
        {17, QDate(1999, 12, 31), 6, "/p/data/pics/17/19991231_6.jpg"},
        {1000, QDate(2026, 10, 5), 1, "/p/data/pics/1000/20261005_1.jpg"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(records::PicturePath(pictures, c.id, c.day, c.slot), QString::fromLatin1(c.path)) << c.id;
    EXPECT_EQ(records::ClientPictureFolder(pictures, 7), QStringLiteral("/p/data/pics/7/"));
}

namespace {

// Sets an environment variable (or unsets it for a null value) until the end of the scope.
class EnvGuard
{
public:
    // Records whether the variable was set, and its old value, before changing it, so the
    // destructor can restore exactly that state, unset included. A null value unsets the variable;
    // any other value, even an empty one, is put.
    EnvGuard(const char *name, const QByteArray &value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace

// The trash of a user who never had a ~/.local/share: the item must still land in the trash
// (not in the working folder) with a record that lets the operator put it back.
TEST(PictureFiles, ClientFolderGoesToTrashRestorable)
{
    QTemporaryDir home;
    // HOME points at an empty temporary folder and XDG_DATA_HOME is unset. The trash therefore has
    // to be made under HOME/.local/share, which does not exist yet.
    EnvGuard homeGuard("HOME", home.path().toLocal8Bit());
    EnvGuard dataGuard("XDG_DATA_HOME", QByteArray());
    const QString dataHome = home.path() + QStringLiteral("/.local/share");
    ASSERT_FALSE(QFileInfo::exists(dataHome));

    QTemporaryDir work;
    const QString client = work.path() + QStringLiteral("/data/pics/17");
    put(client + QStringLiteral("/20240102_1.jpg"), "one");
    put(client + QStringLiteral("/20240102_4.jpg"), "four");

    // The whole client folder moves: it disappears from the work tree and appears under
    // Trash/files/17 with both pictures.
    EXPECT_TRUE(records::MoveToRecycleBin(client));
    EXPECT_FALSE(QFileInfo::exists(client));

    const QString trashed = dataHome + QStringLiteral("/Trash/files/17");
    EXPECT_EQ(filetree::snapshot(trashed).size(), 2u);
    EXPECT_EQ(filetree::snapshot(trashed)[QStringLiteral("20240102_4.jpg")], "four");

    // The info file is the item's name plus .trashinfo. Path is percent-decoded before it is
    // compared with the absolute original path, and DeletionDate must parse as an ISO date.
    QFile info(dataHome + QStringLiteral("/Trash/info/17.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(info.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Trash Info]"));
    QString path, date;
    for (const QString &l : lines) {
        if (l.startsWith(QStringLiteral("Path=")))
            path = QUrl::fromPercentEncoding(l.mid(5).toUtf8());
        if (l.startsWith(QStringLiteral("DeletionDate=")))
            date = l.mid(13);
    }
    EXPECT_EQ(path, QFileInfo(client).absoluteFilePath());
    EXPECT_TRUE(QDateTime::fromString(date, Qt::ISODate).isValid()) << date.toStdString();
}

TEST(PictureFiles, TrashRefusesWhatItCannotTake)
{
    QTemporaryDir work;
    // The move must be refused for a 250-character folder name, for a path that was never created
    // and for an empty path. The long folder must stay where it is.
    const QString longPath = work.path() + QLatin1Char('/') + QString(250, QLatin1Char('x'));
    QDir().mkpath(longPath);
    EXPECT_FALSE(records::MoveToRecycleBin(longPath));
    EXPECT_TRUE(QFileInfo::exists(longPath));
    EXPECT_FALSE(records::MoveToRecycleBin(work.path() + QStringLiteral("/never-created")));
    EXPECT_FALSE(records::MoveToRecycleBin(QString()));
}

// Only the Thumbs.db files directly in the data folder and directly in pics are deleted, matched
// regardless of case. The one in a client folder and all other files stay.
TEST(PictureFiles, ThumbnailCachesOnlyInDataAndPics)
{
    QTemporaryDir work;
    const QString data = work.path() + QStringLiteral("/data/");
    put(data + QStringLiteral("Thumbs.db"), "x");
    put(data + QStringLiteral("pics/THUMBS.DB"), "x");
    put(data + QStringLiteral("pics/17/Thumbs.db"), "kept");
    put(data + QStringLiteral("cust.db"), "kept");

    records::DeleteThumbnailCaches(data);
    const auto left = filetree::snapshot(data);
    EXPECT_EQ(left.count(QStringLiteral("Thumbs.db")), 0u);
    EXPECT_EQ(left.count(QStringLiteral("pics/THUMBS.DB")), 0u);
    EXPECT_EQ(left.count(QStringLiteral("pics/17/Thumbs.db")), 1u);
    EXPECT_EQ(left.count(QStringLiteral("cust.db")), 1u);

    // Nothing to delete, or no folder at all: quietly nothing.
    records::DeleteThumbnailCaches(data);
    records::DeleteThumbnailCaches(work.path() + QStringLiteral("/missing/"));
    EXPECT_EQ(filetree::snapshot(data), left);
}
