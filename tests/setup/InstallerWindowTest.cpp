// SPDX-License-Identifier: GPL-2.0-or-later
// The installer window as the manifest beside it sets it up: language, folder box, names.
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"
#include "setup/Unit2.h"
#include "setup/wininfo.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A distribution folder whose "setup" is the running program.
class InstallerWindowTest : public ::testing::Test
{
protected:
    // Points the module path at the temporary folder, so each form reads info.txt from there. Each
    // case writes or removes that file before constructing its form.
    void SetUp() override
    {
        ASSERT_TRUE(dist_.isValid());
        shell::setModuleFileNameForTesting(dist_.path() + QStringLiteral("/setup"));
        ui::TestScript::clear();
    }
    void TearDown() override { shell::setModuleFileNameForTesting(QString()); }

    QString manifestPath() const { return dist_.path() + QStringLiteral("/info.txt"); }

    QTemporaryDir dist_;
    // Passed to every form that the test constructs.
    TWindowsInfo windowsInfo_;
};

// Tries the named control as a label, then as any button, then as a line edit, and returns the
// first text found. If no such control exists, it records a failure and returns an empty string.
QString textOf(const QWidget &form, const char *name)
{
    if (auto *label = form.findChild<QLabel *>(QLatin1String(name)))
        return label->text();
    if (auto *button = form.findChild<QAbstractButton *>(QLatin1String(name)))
        return button->text();
    if (auto *edit = form.findChild<QLineEdit *>(QLatin1String(name)))
        return edit->text();
    ADD_FAILURE() << "no control " << name;
    return {};
}

TEST_F(InstallerWindowTest, ReadsTheManifestBesideTheInstaller)
{
    const QString english = QStringLiteral("Please choice directory that will be install to");
    // The rules shown by the cases: keys are matched case-insensitively, and a space before "="
    // becomes part of the key. The first of duplicate keys wins, values keep their spaces, and CR,
    // LF and CRLF all end lines. The charset follows the code: enu 1, jpn 128, chs 134, and 136
    // for cht, CHT, an empty code and deu.
    static const struct {
        const char *name;
        std::optional<QByteArray> manifest;
        QString langCode;
        int charset;
        QString folderBox;
        QString label1;
        QString install;
        QString appExecName;
        QString appDir;
        QString shortCutName;
        // Defaults to true. It is false only for the cases without a recognized language.
        bool messageTexts = true;
    } cases[] = {
        {"no manifest", std::nullopt, "enu", 1, "~/TavoBL/", english, "Install", "", "", ""},
        {"Japanese: English texts, Japanese character set",
         QByteArray("lang=jpn\r\ndefpath=/opt/t/\r\nappexecname=Venulux\r\napp=app\r\n"
                    "shortCutName=Tavo\r\n"),
         "jpn", 128, "/opt/t/", english, "Install", "Venulux", "app", "Tavo"},
        {"no lang: built-in captions, empty box",
         QByteArray("appexecname=Venulux\n"), "", 136, "", QStringLiteral("請選擇安裝路徑"),
         QStringLiteral("安裝"), "Venulux", "", "", false},
        {"capital keys count",
         QByteArray("LANG=chs\nDEFPATH=/opt/x/\nAppExecName=V\nAPP=a\nshortcutname=s\n"), "chs",
         134, "/opt/x/", QStringLiteral("请选择安装路径"), QStringLiteral("安装"), "V", "a", "s"},
        {"a space before '=' is part of the key",
         QByteArray("lang =enu\nlang=cht\napp =x\n"), "cht", 136, "",
         QStringLiteral("請選擇安裝路徑"), QStringLiteral("安裝"), "", "", ""},
        {"first of duplicate keys counts, values keep their spaces",
         QByteArray("lang=CHT\nlang=enu\napp= dist \napp=other\n"), "CHT", 136, "",
         QStringLiteral("請選擇安裝路徑"), QStringLiteral("安裝"), "", " dist ", ""},
        {"CR line ends", QByteArray("lang=enu\rdefpath=/d/\rappexecname=V\rapp=a\rshortCutName=s"),
         "enu", 1, "/d/", english, "Install", "V", "a", "s"},
        {"LF line ends", QByteArray("lang=enu\ndefpath=/d/\nappexecname=V\napp=a\nshortCutName=s\n"),
         "enu", 1, "/d/", english, "Install", "V", "a", "s"},
        {"unknown language keeps the built-in captions", QByteArray("lang=deu\ndefpath=/d/\n"),
         "deu", 136, "/d/", QStringLiteral("請選擇安裝路徑"), QStringLiteral("安裝"), "", "", "", false},
    };
    // The previous case's manifest is removed first, so "no manifest" really runs without one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(manifestPath());
        if (c.manifest) {
            ASSERT_TRUE(testsupport::writeFile(manifestPath(), *c.manifest));
        }

        // The constructor reads the manifest. Everything below is checked without a click.
        TForm2 form(windowsInfo_);

        EXPECT_EQ(form.LangCode(), c.langCode);
        EXPECT_EQ(form.fontCharset(), c.charset);
        EXPECT_EQ(textOf(form, "JvDirectoryEdit1"), c.folderBox);
        EXPECT_EQ(textOf(form, "Label1"), c.label1);
        EXPECT_EQ(textOf(form, "BitBtn1"), c.install);
        EXPECT_EQ(form.AppExecName(), c.appExecName);
        EXPECT_EQ(form.AppDir(), c.appDir);
        EXPECT_EQ(form.ShortCutName(), c.shortCutName);
        // Without a matching language both message texts stay empty.
        EXPECT_EQ(form.InstalledText().empty(), !c.messageTexts);
        EXPECT_EQ(form.AskOverwriteText().empty(), !c.messageTexts);
    }
}

TEST_F(InstallerWindowTest, EachLanguageSetsItsCaptionsAndFont)
{
    // enu and jpn share the English captions and question, and cht, enu and jpn share one font
    // family.
    static const struct {
        const char *code;
        QString label2;
        QString exit;
        QString question;
        QString family;
    } cases[] = {
        // The question says that the data in the folder are kept.
        {"cht", QStringLiteral("安裝資訊"), QStringLiteral("離開"),
         QStringLiteral("您所指定要安裝的目錄已經存在,是否繼續安裝?\n"
                        "程式檔將會更新,目錄中原有的客戶資料表與圖片都會保留."),
         QStringLiteral("標楷體")},
        {"chs", QStringLiteral("安装信息"), QStringLiteral("离开"),
         QStringLiteral("您所指定要安装的目录已经存在,是否继续安装?\n"
                        "程序文件将会更新,目录中原有的客户资料表与图片都会保留."),
         QStringLiteral("SimSun")},
        {"enu", QStringLiteral("Install Information"), QStringLiteral("Exit"),
         QStringLiteral("The install path already exists. Do you want to install into it ?\n"
                        "The program files are updated; the client tables and pictures in it "
                        "are kept."),
         QStringLiteral("標楷體")},
        {"jpn", QStringLiteral("Install Information"), QStringLiteral("Exit"),
         QStringLiteral("The install path already exists. Do you want to install into it ?\n"
                        "The program files are updated; the client tables and pictures in it "
                        "are kept."),
         QStringLiteral("標楷體")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        TForm2 form(windowsInfo_);
        // This test writes no info.txt, so ApplyLanguage alone sets the captions and the question.
        form.ApplyLanguage(QString::fromLatin1(c.code));
        EXPECT_EQ(textOf(form, "Label2"), c.label2);
        EXPECT_EQ(textOf(form, "BitBtn2"), c.exit);
        EXPECT_EQ(form.font().family(), c.family);
        // The folder box keeps its own font.
        EXPECT_EQ(form.findChild<QLineEdit *>(QStringLiteral("JvDirectoryEdit1"))->font().family(),
                  QStringLiteral("Arial"));

        // The question reads in the window's code page when it is shown.
        ASSERT_TRUE(QDir().mkpath(dist_.path() + QStringLiteral("/exists")));
        // An existing folder in the box makes the install button ask the question. Answering No
        // stops there, so exactly one box is recorded.
        form.findChild<QLineEdit *>(QStringLiteral("JvDirectoryEdit1"))
            ->setText(dist_.path() + QStringLiteral("/exists"));
        // Cleared for each case, because the fixture is reused by the loop.
        ui::TestScript::clear();
        ui::TestScript::queueAnswer(ui::Answer::No);
        form.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
        ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
        EXPECT_EQ(ui::TestScript::boxes()[0].text, c.question);
    }
}

TEST_F(InstallerWindowTest, FolderButtonAndExit)
{
    TForm2 form(windowsInfo_);
    int terminated = 0;
    form.setTerminate([&terminated] { ++terminated; });

    // Scripts the next directory picker to return this path. The second trigger finds nothing
    // queued, so it acts as a cancel.
    ui::TestScript::queueFileName(QStringLiteral("/srv/station"));
    form.findChild<QAction *>(QStringLiteral("JvDirectoryEdit1Button"))->trigger();
    EXPECT_EQ(textOf(form, "JvDirectoryEdit1"), QStringLiteral("/srv/station"));
    // programPath appends "/" to the chosen folder, while the box shows the folder without it.
    EXPECT_EQ(form.programPath(), QStringLiteral("/srv/station/"));
    ASSERT_EQ(ui::TestScript::dialogs().size(), 1u);
    EXPECT_EQ(ui::TestScript::dialogs()[0].type, ui::ShownDialog::Type::Directory);

    // Cancelling the picker keeps the text.
    form.findChild<QAction *>(QStringLiteral("JvDirectoryEdit1Button"))->trigger();
    EXPECT_EQ(textOf(form, "JvDirectoryEdit1"), QStringLiteral("/srv/station"));

    // BitBtn2 is the exit button, and it ends through the terminate hook exactly once.
    form.findChild<QPushButton *>(QStringLiteral("BitBtn2"))->click();
    EXPECT_EQ(terminated, 1);
}

} // namespace
