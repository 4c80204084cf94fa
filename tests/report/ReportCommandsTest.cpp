// SPDX-License-Identifier: GPL-2.0-or-later
// Report and Print from the history and comparison screens of the running station.
#include "tests/app/mainwindow/MainWindowFixture.h"
#include "tests/report/ReportFixture.h"

#include "analysis/SyntheticLoops.h"
#include "records/PictureFiles.h"
#include "platform/ui/PrintDialog.h"
#include "report/ReportCommands.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace reporttest;

namespace {

// Both days are fixed once per run, seven days apart, so every test has a past day that differs
// from today for the history and comparison screens.
const QDate today = QDate::currentDate();
const QDate earlier = today.addDays(-7);

QString dayText(const QDate &d)
{
    // This is the date form the tests look for in the PDF text; for example, 2024-03-01 becomes
    // "2024/03/01".
    return d.toString("yyyy/MM/dd");
}

class ReportCommandsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The print script is cleared after the base setup, so each test starts with no queued
        // print answers and a shown-dialog count of zero, which the Print checks below compare
        // against.
        ui::PrintScript::clear();
    }

    void startWithClient()
    {
        // storeDay writes its rows and files under Dm->CurId(), so a test calls this before
        // storing any day.
        start();
        Dm->SaveClient({0, QStringLiteral("R-1"), QStringLiteral("林美玲"), {}, {}});
    }

    // Rows for the slots; a picture file for those in files.
    void storeDay(const QDate &day, std::initializer_list<int> rows, std::initializer_list<int> files)
    {
        for (int n : rows) {
            // Each slot in rows becomes one tbVx row carrying the client id, date and slot number;
            // a slot that is not also in files is a row whose picture file is missing.
            Dm->tbVx->Append();
            Dm->tbVx->FieldByName("M_custid").SetValue(Dm->CurId());
            Dm->tbVx->FieldByName("M_Date").SetValue(day);
            Dm->tbVx->FieldByName("M_Pics").SetValue(n);
            Dm->tbVx->Post();
        }
        for (int n : files) {
            analysis::SyntheticOptions o;
            // The seed mixes slot and day of the month so pictures differ across slots and days;
            // slot 2 on the 15th gets 2 + 100 * 15 = 1502.
            o.seed = unsigned(n) + 100u * unsigned(day.day());
            // The JPEG goes to the path Dm->PicturePath gives for this client, day and slot, where
            // the station reads its pictures from.
            records::SaveAsJpeg(analysis::makeSyntheticPicture(o).image, Dm->PicturePath(Dm->CurId(), day, n));
        }
    }

    QPushButton *button(QWidget *panel, const char *name)
    {
        auto *b = panel->findChild<QPushButton *>(name);
        // The check is non-fatal, so the test goes on, and the failure message names the button
        // that was not found.
        EXPECT_NE(b, nullptr) << name;
        return b;
    }

    // folder() is joined with no separator added, as "reports" is at the case loop below, so it
    // must already end in one.
    QString out(const char *name) const { return prog_->folder() + QLatin1String(name); }
};

} // namespace

TEST_F(ReportCommandsTest, HistoryReportsAndPrintsTheDayShown)
{
    startWithClient();
    storeDay(earlier, {1, 2, 4}, {1, 2, 4});
    // This button brings up the history panel, Panel4, for the current client's day.
    click("JvTransparentButton6");
    ASSERT_TRUE(w->Panel4->isVisible());
    EXPECT_EQ(button(w->Panel4, "ReportButton")->text(), "Report");

    const QString pdf = out("history.pdf");
    // The save dialog's answer is queued before the click, because the report asks for a file name
    // during the click itself.
    ui::TestScript::queueFileName(pdf);
    button(w->Panel4, "ReportButton")->click();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("林美玲")) << text.toStdString();
    EXPECT_TRUE(text.contains("R-1"));
    EXPECT_TRUE(text.contains("Date: " + dayText(earlier)));
    // Three slots have files, so the PDF holds three pictures, one per stored file.
    EXPECT_EQ(pdfPictureSizes(pdf).size(), 3);
    ASSERT_FALSE(ui::TestScript::boxes().empty());
    // The last message box names the saved file: the saved text followed directly by the path.
    EXPECT_TRUE(ui::TestScript::boxes().back().text.startsWith(DisplayText(sReportSaved) + pdf));

    // Print: the system dialog, then the same pages; a cancelled dialog prints nothing.
    button(w->Panel4, "PrintButton")->click();
    // No print-to-file is queued for this first click, so the script only counts the dialog being
    // shown.
    EXPECT_EQ(ui::PrintScript::shown(), 1);
    const QString printed = out("printed.pdf");
    // The second click has a print-to-file queued, so the same pages land in printed.pdf and can
    // be read back.
    ui::PrintScript::queuePrintToFile(printed);
    button(w->Panel4, "PrintButton")->click();
    ASSERT_TRUE(QFileInfo::exists(printed));
    EXPECT_TRUE(pdfText(printed).contains("林美玲"));
}

TEST_F(ReportCommandsTest, ComparisonReportsTheTickedPairSideBySide)
{
    startWithClient();
    storeDay(earlier, {1, 2, 3}, {1, 2, 3});
    storeDay(today, {4, 5}, {4, 5});
    // This button brings up the comparison panel, Panel5, where one picture from each day is
    // ticked.
    click("JvTransparentButton12");
    ASSERT_TRUE(w->Panel5->isVisible());
    w->CheckBox[5]->setChecked(true);    // the first side (today) picture 5
    w->CheckBox[8]->setChecked(true);    // the second side (earlier) picture 2

    const QString pdf = out("compare.pdf");
    ui::TestScript::queueFileName(pdf);
    button(w->Panel5, "ReportButton")->click();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("Compared with: " + dayText(earlier))) << text.toStdString();
    EXPECT_TRUE(text.contains(dayText(today) + " After 2"));
    EXPECT_TRUE(text.contains(dayText(earlier) + " Before 2"));
    EXPECT_TRUE(text.contains("Change"));
    // Three pages are expected for this pair and these two days of pictures.
    EXPECT_EQ(pdfPages(pdf), 3);
}

TEST_F(ReportCommandsTest, ADayWithoutPicturesIsRefusedWithAMessage)
{
    startWithClient();
    storeDay(earlier, {1, 2}, {});  // rows whose files are gone
    click("JvTransparentButton6");
    // Earlier boxes are cleared so that exactly one message box, the refusal, is counted.
    ui::TestScript::clear();
    button(w->Panel4, "ReportButton")->click();
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);
    EXPECT_EQ(ui::TestScript::boxes()[0].text, DisplayText(sNoPicturesToReport));
    EXPECT_TRUE(ui::TestScript::dialogs().empty()) << "no file name is asked for";
    button(w->Panel4, "PrintButton")->click();
    // Print is refused before the system dialog opens, so the count cleared in SetUp stays at
    // zero.
    EXPECT_EQ(ui::PrintScript::shown(), 0);
}

// Report suggests the reports folder (made for the operator alone) and offers to open what it
// wrote in the desktop's viewer, Yes being the default; the menu button's Report reports the
// day in the slots.
TEST_F(ReportCommandsTest, ReportGoesToTheReportsFolderAndOpensOnYes)
{
    startWithClient();
    storeDay(QDate::currentDate(), {1, 2}, {1, 2});
    // The client view is refreshed so the slots show today's pictures, which the menu's Report
    // works on.
    w->RefreshClientView();
    std::vector<QString> opened;
    // The viewer is replaced by a recorder that reports success, so no desktop program starts and
    // each opened path can be checked.
    report::reportViewer() = [&opened](const QString &path) {
        opened.push_back(path);
        return true;
    };

    // Three ReportFolder cases: no setting falls back to a subfolder of the documents location, a
    // leading tilde means the home folder, and a relative name is taken beside the program.
    static const struct {
        const char *setting; // ReportFolder=, nullptr: none
        QString folder;      // where the dialog opens
    } cases[] = {
        {nullptr, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Venulux"},
        {"~/clinic reports", QDir::homePath() + "/clinic reports"},
        {"reports", QString()}, // beside the program: prog_->folder() + "reports"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "no setting");
        // An empty expected folder stands for prog_->folder() + "reports", which a static
        // initialiser cannot compute because it depends on the fixture.
        const QString folder = c.folder.isEmpty() ? prog_->folder() + "reports" : c.folder;
        {
            // The settings object lives in its own scope so its destructor writes the file before
            // the action reads it.
            QSettings conf(prog_->folder() + "venulux.conf", QSettings::IniFormat);
            if (c.setting)
                conf.setValue("Desk/ReportFolder", QString::fromUtf8(c.setting));
            else
                conf.remove("Desk");
        }
        ui::TestScript::clear();
        opened.clear();
        const QString pdf = out("today.pdf");
        ui::TestScript::queueFileName(pdf);
        // Yes answers the box that offers to open the written report.
        ui::TestScript::queueAnswer(ui::Answer::Yes);
        find<QAction>("Report1")->trigger();
        ASSERT_EQ(ui::TestScript::dialogs().size(), 1u);
        // absolutePath drops the last path component, so the dialog's dir is taken as a suggested
        // file inside the folder, and its parent is compared with the folder.
        EXPECT_EQ(QFileInfo(ui::TestScript::dialogs()[0].dir).absolutePath(), folder);
        EXPECT_TRUE(QFileInfo(folder).isDir());
        // The folder is made with the group and other read bits cleared, so only the operator can
        // read it.
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        ASSERT_TRUE(QFileInfo::exists(pdf));
        ASSERT_FALSE(ui::TestScript::boxes().empty());
        EXPECT_EQ(ui::TestScript::boxes().back().buttons, ui::Buttons::YesNoDefaultYes);
        EXPECT_EQ(ui::TestScript::boxes().back().defaultAnswer, ui::Answer::Yes);
        // The viewer is called exactly once, with the file that was just written.
        EXPECT_EQ(opened, std::vector<QString>{pdf});
    }

    // No opens nothing.
    ui::TestScript::clear();
    opened.clear();
    ui::TestScript::queueFileName(out("again.pdf"));
    // No is queued for the open offer: the file is still written, but the viewer must not be
    // called.
    ui::TestScript::queueAnswer(ui::Answer::No);
    find<QAction>("Report1")->trigger();
    EXPECT_TRUE(QFileInfo::exists(out("again.pdf")));
    EXPECT_TRUE(opened.empty());
    // The viewer is left as a stub that opens nothing.
    report::reportViewer() = [](const QString &) { return true; };
}
