// SPDX-License-Identifier: GPL-2.0-or-later
// A whole installation from a distribution folder into a folder under the user's home.
#include "platform/registry/Registry.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"
#include "setup/Unit2.h"
#include "setup/wininfo.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Registry key under which the installer stores the manifest's language. The value is named by the
// installed program's full path, so storedLanguage and the failure test read it under
// installFolder + "Venulux".
const QString kLocales = QStringLiteral("\\Software\\Borland\\Locales");

// A distribution folder: the running "setup", its manifest and an application folder whose
// program is a small script that leaves a marker beside itself when started.
class InstallTest : public ::testing::Test
{
protected:
    // Each test starts from a fresh temporary distribution folder and makes the running module
    // appear to be its "setup", so the form finds info.txt and the app folder there. The scripted
    // message boxes are cleared so that boxes() holds only this test's boxes.
    void SetUp() override
    {
        // Everything below writes into this folder, so a failed QTemporaryDir stops the test here.
        ASSERT_TRUE(dist_.isValid());
        distFolder = dist_.path() + QLatin1Char('/');
        // The form's file list reports source paths under this folder, which is why checks such as
        // distFolder + "app/Venulux" can match them.
        shell::setModuleFileNameForTesting(distFolder + QStringLiteral("setup"));
        ui::TestScript::clear();

        const QString app = distFolder + QStringLiteral("app/");
        ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("data")));
        // The program is a shell script that writes "marker" into its own folder. Waiting for
        // installFolder + "marker" therefore proves that the installed copy was started from the
        // place it was copied to.
        ASSERT_TRUE(writeFile(app + QStringLiteral("Venulux"),
                              "#!/bin/sh\necho started > \"$(dirname \"$0\")/marker\"\n"));
        // Owner read, write and execute. Without execute the script could not run after
        // installation, and no marker would appear.
        QFile::setPermissions(app + QStringLiteral("Venulux"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(writeFile(app + QStringLiteral("data/cust.db"), "clients"));
        ASSERT_TRUE(writeFile(app + QStringLiteral("data/vx.db"), "pictures"));
        // This file is part of the distribution, but the first test expects it to be absent from
        // the install folder.
        ASSERT_TRUE(writeFile(app + QStringLiteral("Thumbs.db"), "cache"));

        // A folder name with a space, so that only a start without a shell finds the program.
        home = testsupport::homeFolder();
        // Each test installs into <home>/<test name>/Tavo BL/, so tests that share one home folder
        // use different install folders. The trailing slash lets file names be appended directly.
        installFolder = home + QStringLiteral("/") + QString::fromLatin1(
                            ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                        QStringLiteral("/Tavo BL/");
        // The launchers test removes and recreates this folder for each case, and recreates it
        // once more at its end.
        desktop = home + QStringLiteral("/Desktop");
        ASSERT_TRUE(QDir().mkpath(desktop));
        // Tests of one program share the home folder.
        QFile::remove(launcher());
        QFile::remove(menuLauncher());
    }

    // Resets the module path, because the temporary folder it pointed at is deleted together with
    // dist_.
    void TearDown() override { shell::setModuleFileNameForTesting(QString()); }

    // Writes info.txt with CRLF line ends. defpath becomes the folder box's text and app names the
    // copied subfolder of distFolder. For example, writeManifest(installFolder) gives
    // "lang=chs\r\ndefpath=<installFolder>\r\nappexecname=Venulux\r\napp=app\r\nshortCutName=Tavo
    // Station\r\n". An empty defpath leaves the box empty.
    void writeManifest(const QString &defpath, const QByteArray &app = "app")
    {
        ASSERT_TRUE(writeFile(distFolder + QStringLiteral("info.txt"),
                              "lang=chs\r\ndefpath=" + defpath.toUtf8() +
                                  "\r\nappexecname=Venulux\r\napp=" + app +
                                  "\r\nshortCutName=Tavo Station\r\n"));
    }

    // Returns nullopt when no value exists, which lets the tests tell "nothing stored" apart from
    // an empty stored language.
    std::optional<QString> storedLanguage() const
    {
        return registry::readString(kLocales, installFolder + QStringLiteral("Venulux"));
    }

    // Named after the manifest's name and the install folder's.
    QString launcher() const { return desktop + QStringLiteral("/Tavo Station (Tavo BL).desktop"); }
    // The applications-menu launcher is expected in every successful install, whatever the desktop
    // settings are.
    QString menuLauncher() const
    {
        return home + QStringLiteral("/.local/share/applications/Tavo Station (Tavo BL).desktop");
    }

    // Owns the distribution folder and deletes it with the fixture. The install folders live under
    // home and are not removed here.
    QTemporaryDir dist_;
    // dist_.path() followed by "/", so that file names can be appended directly.
    QString distFolder;
    QString home;
    // Ends with "/", matching the defpath written to the manifest. Expected paths such as the
    // launcher's Exec value are built from it.
    QString installFolder;
    QString desktop;
};

// A new folder gets exactly one information box, every file copied except Thumbs.db, the language
// stored, a launcher for the installed program, and the program started. The terminate hook is
// called once.
TEST_F(InstallTest, InstallsStoresTheLanguageAddsALauncherStartsTheProgramAndEnds)
{
    writeManifest(installFolder);
    const TWindowsInfo windowsInfo;
    // The form reads info.txt when it is constructed, so the manifest must be written first.
    TForm2 form(windowsInfo);
    int terminated = 0;
    // Counts calls of the form's terminate hook. A count of 1 shows that a successful install
    // ended exactly once.
    form.setTerminate([&terminated] { ++terminated; });

    // BitBtn1 is the install button. The checks after it do not wait, except for the started
    // program, so the copy, the registry write and the launchers are all done when click()
    // returns.
    form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();

    // No question for a new folder; the final message in the manifest's language.
    // The final message says where the launchers went.
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Information);
    // The menu launcher is listed before the desktop launcher, one per line after the heading.
    EXPECT_EQ(ui::TestScript::boxes()[0].text,
              QStringLiteral("TAVO  System 已经安装完成,将进行第一次的启动...\n\n启动图标已放在:\n") +
                  menuLauncher() + QLatin1Char('\n') + launcher());

    EXPECT_EQ(readFile(installFolder + QStringLiteral("data/cust.db")), "clients");
    EXPECT_EQ(readFile(installFolder + QStringLiteral("data/vx.db")), "pictures");
    EXPECT_FALSE(QFileInfo::exists(installFolder + QStringLiteral("Thumbs.db")));
    // Memo1 is the file list. Each copied file is logged as "Ok - " followed by its source path in
    // the distribution.
    const QString memo =
        form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Ok - ") + distFolder + QStringLiteral("app/Venulux")));
    EXPECT_TRUE(memo.contains(QStringLiteral("Ok - ") + distFolder + QStringLiteral("app/data/vx.db")));
    // isVisibleTo(&form) is used because the form itself is never shown in this test. The list is
    // expected to be hidden after a completed install.
    EXPECT_FALSE(form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->isVisibleTo(&form));

    EXPECT_EQ(storedLanguage(), QStringLiteral("chs"));

    const QString entry = QString::fromUtf8(readFile(launcher()));
    // The Exec value is quoted because installFolder contains a space. On failure the whole entry
    // is printed.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"") + installFolder + QStringLiteral("Venulux\"\n")))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("Comment=NVQ Tone Survey\n")));

    // The program starts asynchronously, so this polls for up to 10000 ms for the script's marker.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return QFileInfo::exists(installFolder + QStringLiteral("marker")); }, 10000));
    EXPECT_EQ(terminated, 1);
}

// Installing again updates the program and never replaces or deletes the station's records or
// the installation's settings; tables are made only where there are none.
TEST_F(InstallTest, AnExistingFolderIsUpdatedOnlyOnYesAndKeepsItsData)
{
    // Each case pre-fills the install folder with an old program, a client table, a picture and a
    // settings file, then answers the existing-folder question. No must leave everything
    // unchanged. Yes must replace the program and keep the data.
    static const struct {
        ui::Answer answer;
        bool installs;
    } cases[] = {{ui::Answer::No, false}, {ui::Answer::Yes, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.installs ? "Yes" : "No");
        // Boxes, folder, launcher and stored language are reset, so both answers start from the
        // same state.
        ui::TestScript::clear();
        QDir(installFolder).removeRecursively();
        QFile::remove(launcher());
        registry::deleteValue(kLocales, installFolder + QStringLiteral("Venulux"));
        // Creating data/pics/3 also creates installFolder itself, which is what makes the form ask
        // the question.
        ASSERT_TRUE(QDir().mkpath(installFolder + QStringLiteral("data/pics/3")));
        ASSERT_TRUE(writeFile(installFolder + QStringLiteral("Venulux"), "old program"));
        ASSERT_TRUE(writeFile(installFolder + QStringLiteral("data/cust.db"), "old clients"));
        ASSERT_TRUE(writeFile(installFolder + QStringLiteral("data/pics/3/20240305_1.jpg"), "jpeg"));
        ASSERT_TRUE(writeFile(installFolder + QStringLiteral("venulux.conf"), "[Database]\n"));
        writeManifest(installFolder);

        const TWindowsInfo windowsInfo;
        TForm2 form(windowsInfo);
        int terminated = 0;
        form.setTerminate([&terminated] { ++terminated; });
        // The queued answer is consumed by the first box, which records its buttons, its default
        // answer and its text.
        ui::TestScript::queueAnswer(c.answer);

        form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();

        ASSERT_GE(ui::TestScript::boxes().size(), 1u);
        EXPECT_EQ(ui::TestScript::boxes()[0].buttons, ui::Buttons::YesNo);
        // No is the default, so the existing folder is updated only if Yes is chosen explicitly.
        EXPECT_EQ(ui::TestScript::boxes()[0].defaultAnswer, ui::Answer::No);
        EXPECT_EQ(ui::TestScript::boxes()[0].text,
                  QStringLiteral("您所指定要安装的目录已经存在,是否继续安装?\n"
                                 "程序文件将会更新,目录中原有的客户资料表与图片都会保留."));
        EXPECT_FALSE(form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->isVisibleTo(&form));
        EXPECT_EQ(terminated, c.installs ? 1 : 0);
        EXPECT_EQ(storedLanguage().has_value(), c.installs);
        EXPECT_EQ(QFileInfo::exists(launcher()), c.installs);
        // On Yes the program is the new script starting with "#!/bin/sh". On No it is still the
        // text "old program".
        EXPECT_EQ(readFile(installFolder + QStringLiteral("Venulux")).startsWith("#!/bin/sh"),
                  c.installs);
        // The tables and pictures stay; the missing table comes new.
        EXPECT_EQ(readFile(installFolder + QStringLiteral("data/cust.db")), "old clients");
        EXPECT_EQ(readFile(installFolder + QStringLiteral("data/pics/3/20240305_1.jpg")), "jpeg");
        EXPECT_EQ(readFile(installFolder + QStringLiteral("venulux.conf")), "[Database]\n");
        // vx.db was missing from the folder, so it is copied only on Yes. cust.db existed and is
        // kept in both cases.
        EXPECT_EQ(QFileInfo::exists(installFolder + QStringLiteral("data/vx.db")), c.installs);
        // Yes adds the final information box after the question. No shows only the question.
        EXPECT_EQ(ui::TestScript::boxes().size(), c.installs ? 2u : 1u);
        if (c.installs) {
            const QString memo =
                form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
            // An existing table is logged as "Kept - " with its install-folder path, while new
            // files are logged as "Ok - " with their source path.
            EXPECT_TRUE(memo.contains(QStringLiteral("Kept - ") + installFolder +
                                      QStringLiteral("data/cust.db")));
            EXPECT_TRUE(memo.contains(QStringLiteral("Ok - ") + distFolder +
                                      QStringLiteral("app/data/vx.db")));
            EXPECT_TRUE(testsupport::waitUntil(
                [&] { return QFileInfo::exists(installFolder + QStringLiteral("marker")); }, 10000));
        }
    }
}

// The applications menu always gets a launcher; the desktop one goes into the desktop folder the
// user's folder settings name, when it exists.
TEST_F(InstallTest, LaunchersGoToTheMenuAndToAnExistingDesktopFolder)
{
    // The file whose XDG_DESKTOP_DIR line names the desktop folder. Each case writes or removes it
    // before the TWindowsInfo is constructed, because that is when the user's folders are read.
    const QString userDirs = home + QStringLiteral("/.config/user-dirs.dirs");
    const QString ownDesktop = home + QStringLiteral("/Schreibtisch");
    static const struct {
        const char *what;
        const char *userDirsLine; // nullptr: no settings file
        bool makeDefaultDesktop;
        bool makeOwnDesktop;
        int desktopLaunchers; // 0 none, 1 ~/Desktop, 2 the named folder
    } cases[] = {
        {"no desktop folder at all", nullptr, false, false, 0},
        {"the usual ~/Desktop", nullptr, true, false, 1},
        {"a desktop folder of another name", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", true, true,
         2},
        {"a named folder that is missing", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", true, false,
         0},
        {"the desktop set to the home folder", "XDG_DESKTOP_DIR=\"$HOME/\"\n", false, false, 0},
    };
    // Each case removes every possible launcher location and the settings file first, so leftovers
    // from the previous case cannot satisfy its checks.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui::TestScript::clear();
        QDir(installFolder).removeRecursively();
        QFile::remove(menuLauncher());
        QDir(desktop).removeRecursively();
        QDir(ownDesktop).removeRecursively();
        QFile::remove(userDirs);
        // This is where a launcher would land if the desktop were taken to be the home folder. It
        // is removed here and checked to be absent below.
        QFile::remove(home + QStringLiteral("/Tavo Station (Tavo BL).desktop"));
        if (c.userDirsLine) {
            ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));
            ASSERT_TRUE(writeFile(userDirs, c.userDirsLine));
        }
        if (c.makeDefaultDesktop) {
            ASSERT_TRUE(QDir().mkpath(desktop));
        }
        if (c.makeOwnDesktop) {
            ASSERT_TRUE(QDir().mkpath(ownDesktop));
        }
        writeManifest(installFolder);
        const TWindowsInfo windowsInfo;
        TForm2 form(windowsInfo);
        form.setTerminate([] {});

        form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();

        // There is only the final information box. No question is asked, because the install
        // folder was removed above.
        ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
        const QString text = ui::TestScript::boxes()[0].text;
        EXPECT_TRUE(QFileInfo::exists(menuLauncher()));
        EXPECT_TRUE(text.contains(menuLauncher())) << text.toStdString();
        const QString ownLauncher = ownDesktop + QStringLiteral("/Tavo Station (Tavo BL).desktop");
        // For example, in "a named folder that is missing" ~/Desktop exists, but the settings name
        // Schreibtisch, which does not exist. desktopLaunchers is 0, so ~/Desktop gets no launcher
        // either.
        EXPECT_EQ(QFileInfo::exists(launcher()), c.desktopLaunchers == 1);
        EXPECT_EQ(text.contains(launcher()), c.desktopLaunchers == 1);
        EXPECT_EQ(QFileInfo::exists(ownLauncher), c.desktopLaunchers == 2);
        EXPECT_EQ(text.contains(ownLauncher), c.desktopLaunchers == 2);
        EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/Tavo Station (Tavo BL).desktop")));
        // Waiting for the marker lets the started program finish before the next case removes
        // installFolder.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return QFileInfo::exists(installFolder + QStringLiteral("marker")); }, 10000));
    }
    // Leaves the home folder the way SetUp expects it for later tests: no settings file, and an
    // existing ~/Desktop.
    QFile::remove(userDirs);
    ASSERT_TRUE(QDir().mkpath(desktop));
}

TEST_F(InstallTest, StoresTheManifestLanguageAsItIsEvenWhenEmpty)
{
    static const struct {
        QByteArray langLine;
        QString stored;
    } cases[] = {{"lang=jpn\n", "jpn"}, {"", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        ui::TestScript::clear();
        QDir(installFolder).removeRecursively();
        // This manifest uses LF line ends, unlike the CRLF of writeManifest.
        ASSERT_TRUE(writeFile(distFolder + QStringLiteral("info.txt"),
                              c.langLine + "defpath=" + installFolder.toUtf8() +
                                  "\nappexecname=Venulux\napp=app\nshortCutName=Tavo Station\n"));
        const TWindowsInfo windowsInfo;
        TForm2 form(windowsInfo);
        // Deleted after construction and before the click, so any value found afterwards was
        // written by the click.
        registry::deleteValue(kLocales, installFolder + QStringLiteral("Venulux"));
        form.setTerminate([] {});
        form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        EXPECT_EQ(storedLanguage(), c.stored);
        // The started program writes into the folder; let it finish before the next round.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return QFileInfo::exists(installFolder + QStringLiteral("marker")); }, 10000));
    }
}

// Three failures: an empty folder box, a missing application folder and an unreadable file. Each
// gives a single error box, and nothing after the copy happens.
TEST_F(InstallTest, NothingIsReportedInstalledUnlessTheCopySucceeded)
{
    static const struct {
        const char *name;
        bool emptyBox;
        // The manifest's app entry. "nosuch" names a folder that the distribution does not have.
        QByteArray app;
        bool brokenFile;
        const char *message;
    } cases[] = {
        {"empty folder box", true, "app", false, "请选择安装路径"},
        {"application folder missing", false, "nosuch", false, "安装失败."},
        {"a file that cannot be read", false, "app", true, "安装失败."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ui::TestScript::clear();
        QDir(installFolder).removeRecursively();
        // A symbolic link to a path that does not exist. The file is listed in the source folder
        // but cannot be read.
        const QString broken = distFolder + QStringLiteral("app/data/broken.db");
        // Removed in every case, so only the third case has the broken link.
        QFile::remove(broken);
        if (c.brokenFile) {
            ASSERT_TRUE(QFile::link(distFolder + QStringLiteral("nowhere"), broken));
        }
        writeManifest(c.emptyBox ? QString() : installFolder, c.app);
        const TWindowsInfo windowsInfo;
        TForm2 form(windowsInfo);
        int terminated = 0;
        form.setTerminate([&terminated] { ++terminated; });

        form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();

        ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
        const QString text = ui::TestScript::boxes()[0].text;
        EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Error);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.message))) << text.toStdString();
        if (c.brokenFile) {
            // The error names the unreadable file by its source path, followed by " missing or
            // corrupted".
            EXPECT_TRUE(text.contains(broken + QStringLiteral(" missing or corrupted")));
        }
        // None of the later steps happen: no end, no stored language, no launchers and no start.
        EXPECT_EQ(terminated, 0);
        EXPECT_FALSE(storedLanguage().has_value());
        // Also checks the name "/Venulux", so an attempt with the empty folder box stored nothing
        // under a root-level program path either.
        EXPECT_FALSE(registry::readString(kLocales, QStringLiteral("/Venulux")).has_value());
        EXPECT_FALSE(QFileInfo::exists(launcher()));
        EXPECT_FALSE(QFileInfo::exists(menuLauncher()));
        EXPECT_FALSE(QFileInfo::exists(installFolder + QStringLiteral("marker")));
    }
}

} // namespace

// A second installation, in a folder of another name or of the same name elsewhere, gets
// launchers of its own and leaves the first one's alone; installing into the same folder again
// replaces its own launchers and says so. The launchers carry the station's icon.
TEST_F(InstallTest, EachInstallationHasItsOwnLaunchers)
{
    // An icon in the app folder. Each launcher's Icon line is expected to name its installed copy.
    ASSERT_TRUE(writeFile(distFolder + QStringLiteral("app/venulux.svg"), "<svg/>"));
    const QString first = installFolder;
    // The folder above the first install folder, <home>/<test name>. The second case installs
    // beside the first install folder and the third case below this folder.
    const QString parent = QFileInfo(QDir::cleanPath(first)).path();
    const struct {
        const char *what;
        QString folder;
        // For example, "Tavo Station (Tavo BL)" combines the shortcut name with the folder's last
        // name. A second folder with the same last name gets " 2" appended, so it does not
        // overwrite the first one's file.
        QString launcherName; // the file in the applications menu, without ".desktop"
        bool replaces;
    } cases[] = {
        {"the first", first, QStringLiteral("Tavo Station (Tavo BL)"), false},
        {"another folder", parent + QStringLiteral("/Clinic 2/"), QStringLiteral("Tavo Station (Clinic 2)"), false},
        {"the same name elsewhere", parent + QStringLiteral("/other/Tavo BL/"), QStringLiteral("Tavo Station (Tavo BL) 2"), false},
        {"the first again", first, QStringLiteral("Tavo Station (Tavo BL)"), true},
    };
    const QString menu = home + QStringLiteral("/.local/share/applications/");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ui::TestScript::clear();
        writeManifest(c.folder);
        const TWindowsInfo windowsInfo;
        TForm2 form(windowsInfo);
        form.setTerminate([] {});
        // Only the fourth case installs into a folder that already exists, so only it meets the
        // question.
        if (c.replaces)
            ui::TestScript::queueAnswer(ui::Answer::Yes); // install into the existing folder
        form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();

        const QString file = menu + c.launcherName + QStringLiteral(".desktop");
        const QString text = QString::fromUtf8(testsupport::readFile(file));
        EXPECT_TRUE(text.contains(QStringLiteral("Name=") + c.launcherName)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.folder + QStringLiteral("Venulux"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Icon=") + c.folder + QStringLiteral("venulux.svg")));
        // back() is the final information box, which follows the question in the fourth case.
        const QString message = ui::TestScript::boxes().back().text;
        EXPECT_TRUE(message.contains(file));
        // The manifest's language is Simplified Chinese: "replaced the launcher there".
        EXPECT_EQ(message.contains(QString::fromUtf8("取代")), c.replaces) << message.toStdString();
        // The first installation's launcher still starts the first installation.
        EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(menu + QStringLiteral("Tavo Station (Tavo BL).desktop")))
                        .contains(first + QStringLiteral("Venulux")));
    }
}

// Stopping at the question hides the file list; the next installation shows it again, headed
// by the folder the files go to.
TEST_F(InstallTest, FileListShowsAgainAfterAnInstallationWasStopped)
{
    // The install folder exists before the first click, so that click meets the question.
    ASSERT_TRUE(QDir().mkpath(installFolder));
    writeManifest(installFolder);
    const TWindowsInfo windowsInfo;
    TForm2 form(windowsInfo);
    form.setTerminate([] {});
    // The form is shown so that isVisible() reports the list's real visibility.
    form.show();
    auto *list = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    ui::TestScript::queueAnswer(ui::Answer::No);
    form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    EXPECT_FALSE(list->isVisible());

    // While the final message is open (the last box), the list of the files shows.
    std::vector<bool> shown;
    // Samples the list's visibility every 5 ms. Samples are taken while the scripted boxes are
    // held open by setOpenTime, and the last one falls in the final message.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { shown.push_back(list->isVisible()); });
    look.start(5);
    ui::TestScript::setOpenTime(60);
    ui::TestScript::queueAnswer(ui::Answer::Yes);
    form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    ui::TestScript::setOpenTime(0);
    look.stop();
    ASSERT_FALSE(shown.empty());
    // The last sample was taken during the final box, so the list is visible at that point.
    EXPECT_TRUE(shown.back());
    const QStringList lines = list->toPlainText().split(QLatin1Char('\n'));
    // The list's first line ends with the target folder in native separators.
    EXPECT_TRUE(lines.first().endsWith(QDir::toNativeSeparators(installFolder))) << lines.first().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Ok - ") + distFolder + QStringLiteral("app/Venulux")));
}
