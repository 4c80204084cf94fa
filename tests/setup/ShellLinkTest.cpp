// SPDX-License-Identifier: GPL-2.0-or-later
// The user's folders and desktop launchers.
#include "setup/wininfo.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::readFile;

namespace {

// Reads a launcher as UTF-8 and splits it at LF, dropping empty lines, so checks can compare whole
// lines.
QStringList entryLines(const QString &path)
{
    return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(ShellLink, WritesALauncherThatTheValidatorAccepts)
{
    // The test skips rather than fails when the validator is absent.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/install-deps.sh)";

    QTemporaryDir dir;
    // One file is rewritten by every case.
    const QString link = dir.path() + QStringLiteral("/Tavo Station.desktop");
    static const struct {
        const char *target;
        const char *exec;
    } cases[] = {
        {"/opt/TavoBL/Venulux", "Exec=/opt/TavoBL/Venulux"},
        // Spaces and shell characters are quoted; inside quotes '$' is escaped, and the
        // backslash of that escape is doubled again for the file.
        {"/home/op/Tavo BL/Venulux", "Exec=\"/home/op/Tavo BL/Venulux\""},
        {"/home/op/$dir/100%/Venulux", "Exec=\"/home/op/\\\\$dir/100%%/Venulux\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        // The last argument is appended after the target. It is empty here, and the next test
        // passes "--full".
        CreateShellLink(QString::fromUtf8(c.target), link, QStringLiteral("NVQ Tone Survey"),
                        QString());

        const QStringList lines = entryLines(link);
        EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
        EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Name=Tavo Station")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Comment=NVQ Tone Survey")));
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.exec))) << lines.join(QLatin1Char('|')).toStdString();
        // The entry carries no working-directory line.
        EXPECT_FALSE(lines.filter(QStringLiteral("Path=")).size());
        EXPECT_TRUE(QFile::permissions(link) & QFile::ExeOwner);

        QProcess check;
        check.start(validator, {link});
        // The validator gets up to 30 s. Exit code 0 means it accepted the file.
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                       << check.readAllStandardError().toStdString();
    }
}

TEST(ShellLink, ASecondCallReplacesTheFirstAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString link = dir.path() + QStringLiteral("/Venulux.desktop");
    CreateShellLink(QStringLiteral("/opt/a/Venulux"), link, QStringLiteral("first"), QString());
    CreateShellLink(QStringLiteral("/opt/b/Venulux"), link, QStringLiteral("second"),
                    QStringLiteral("--full"));

    const QStringList lines = entryLines(link);
    EXPECT_TRUE(lines.contains(QStringLiteral("Comment=second")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=/opt/b/Venulux --full")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Comment=first")));
    // Hidden files are included, so a temporary file left behind by the rewrite would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Venulux.desktop")});
}

TEST(ShellLink, ALauncherThatCannotBeWrittenLeavesNoTrace)
{
    QTemporaryDir dir;
    const QString link = dir.path() + QStringLiteral("/missing/Venulux.desktop");
    CreateShellLink(QStringLiteral("/opt/a/Venulux"), link, QStringLiteral("x"), QString());
    // Not even the missing parent folder is created.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(link).path()));
}

TEST(WindowsInfo, TakesTheUserFoldersAndLeavesThoseLinuxLacksEmpty)
{
    // The desktop follows the user's own folder names.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The settings file is written under XDG_CONFIG_HOME, which the test environment is expected
    // to set.
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(testsupport::writeFile(config + QStringLiteral("/user-dirs.dirs"),
                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
    const TWindowsInfo info;
    // Removed right after construction. The info keeps what it read, and later tests no longer see
    // the named desktop.
    QFile::remove(config + QStringLiteral("/user-dirs.dirs"));

    // "$HOME" in the settings line is replaced by the home folder.
    EXPECT_EQ(info.Desktop, testsupport::homeFolder() + QStringLiteral("/Schreibtisch"));
    EXPECT_EQ(info.Personal, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(info.Programs, QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    EXPECT_EQ(info.Startup, config + QStringLiteral("/autostart"));
    // Folders with no Linux counterpart stay empty, while Fonts and Templates are filled.
    EXPECT_TRUE(info.Favorites.isEmpty());
    EXPECT_TRUE(info.NetHood.isEmpty());
    EXPECT_TRUE(info.Recent.isEmpty());
    EXPECT_TRUE(info.SendTo.isEmpty());
    EXPECT_FALSE(info.Fonts.isEmpty());
    EXPECT_FALSE(info.Templates.isEmpty());
}

} // namespace
