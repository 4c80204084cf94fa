// SPDX-License-Identifier: GPL-2.0-or-later
// Every caption readable in every language, and Qt's own texts in the chosen one.
#include "tests/app/mainwindow/MainWindowFixture.h"

#include "app/screens/uFm_Compare2img.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>

namespace {

// The order cht, chs, enu is the order of each tooltip array below, which is indexed by a
// language's position in this table.
const char *const kLanguages[] = {"cht", "chs", "enu"};

// The captions of a window that do not fit their control, as "name: text".
QStringList cutCaptions(const QWidget *window)
{
    QStringList cut;
    // The check covers every descendant of the window, so the controls inside an overlay are
    // measured too.
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        // Both checks are needed: isVisibleTo skips controls hidden under the window, and
        // isVisible also fails when the window itself is not shown. Because of that, a window that
        // has not been shown yields an empty list, so callers show it first.
        if (!control->isVisibleTo(window) || !control->isVisible())
            continue;
        // Readable: the whole width of the caption (with a check box's mark) and the height of
        // its ink, or of every line when it has several.
        QString text;
        int neededWidth = 0;
        // QCheckBox is tested before QAbstractButton because a check box is also a button and
        // would otherwise be measured without its mark.
        if (const auto *label = qobject_cast<const QLabel *>(control)) {
            // A label showing a picture has no caption to measure.
            if (!label->pixmap().isNull())
                continue;
            text = label->text();
            neededWidth = label->sizeHint().width();
        } else if (const auto *box = qobject_cast<const QCheckBox *>(control)) {
            text = box->text();
            neededWidth = box->sizeHint().width();
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(control)) {
            text = button->text();
            // A plain button is measured by its text's advance plus 8 pixels of slack; for
            // example, text 60 px wide needs a button 68 px wide.
            neededWidth = button->fontMetrics().horizontalAdvance(text) + 8;
        } else {
            continue;
        }
        if (text.isEmpty())
            continue;
        const QFontMetrics metrics = control->fontMetrics();
        // For one line only the ink's tight height counts, so a control shorter than its font's
        // full line height still passes. For several lines the control's size hint gives the
        // height of them all.
        const QSize needed(neededWidth, text.contains(QLatin1Char('\n'))
                                            ? control->sizeHint().height()
                                            : metrics.tightBoundingRect(text).height());
        // Running short in either direction reports the control, for example: Label3: "Name" needs
        // 40 x 11, has 36 x 20.
        if (needed.width() > control->width() || needed.height() > control->height())
            cut << QStringLiteral("%1: \"%2\" needs %3 x %4, has %5 x %6")
                       .arg(control->objectName(), text)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(control->width())
                       .arg(control->height());
    }
    return cut;
}

TEST_F(MainWindowTest, EveryCaptionFitsInEveryLanguage)
{
    for (const char *language : kLanguages) {
        SCOPED_TRACE(language);
        // The previous round's station is destroyed and its store file removed, so each language
        // starts from no stored settings.
        station_.reset();
        QFile::remove(registry::storeFilePath());
        start(language);

        EXPECT_TRUE(cutCaptions(w).isEmpty()) << cutCaptions(w).join(u'\n').toStdString();
        // Each overlay on its own, as the operator opens them.
        for (QWidget *overlay : {static_cast<QWidget *>(w->Panel3), static_cast<QWidget *>(w->Panel4),
                                 static_cast<QWidget *>(w->Panel5)}) {
            SCOPED_TRACE(overlay->objectName().toStdString());
            // Panel5 is placed at y 46, across the window's full width and with Panel4's height,
            // before it is measured.
            if (overlay == w->Panel5)
                w->Panel5->setGeometry(0, 46, w->width(), w->Panel4->height());
            overlay->show();
            overlay->raise();
            for (int k = 1; k <= 12; ++k)
                w->CheckBox[k]->setEnabled(true);
            EXPECT_TRUE(cutCaptions(overlay).isEmpty())
                << cutCaptions(overlay).join(u'\n').toStdString();
            // The overlay is hidden again so the next one is checked with it out of the way, and
            // the window returns to its starting state.
            overlay->hide();
        }

        // The comparison window is built after start, in each round, so its captions come from the
        // language just chosen.
        TFm_Compare2img compare;
        compare.show();
        EXPECT_TRUE(cutCaptions(&compare).isEmpty())
            << cutCaptions(&compare).join(u'\n').toStdString();
        compare.close();
    }
}

// The buttons under the live picture and on the client strip say what they do, in the
// operator's language, with the key that does the same.
TEST_F(MainWindowTest, LiveAndStripButtonsHaveTooltipsInTheLanguage)
{
    // Each button's three tips line up with kLanguages, and the expected texts include the
    // shortcut keys.
    static const struct {
        const char *button;
        const char *tip[3]; // cht, chs, enu (UTF-8), with the key that does the same
    } cases[] = {
        {"JvTransparentButton2", {"定格即時影像 (Enter)", "定格实时影像 (Enter)", "Freeze the live picture (Enter)"}},
        {"JvTransparentButton3", {"將定格影像存放到選擇的位置", "将定格影像存放到选择的位置",
                                  "Put the frozen picture into the chosen slot"}},
        {"JvTransparentButton1", {"關閉本系統", "关闭本系统", "Close the station"}},
        {"JvTransparentButton4", {"建立新客戶 (Ctrl+N)", "建立新客户 (Ctrl+N)", "Start a new client (Ctrl+N)"}},
        {"JvTransparentButton5", {"依會員編號或姓名查詢客戶 (Ctrl+F)", "依会员编号或姓名查询客户 (Ctrl+F)",
                                  "Find a client by member number or name (Ctrl+F)"}},
        {"JvTransparentButton12", {"比對此客戶兩天的影像 (Ctrl+K)", "比对此客户两天的影像 (Ctrl+K)",
                                   "Compare pictures of two days of this client (Ctrl+K)"}},
        {"JvTransparentButton6", {"調閱此客戶以往的檢測資料 (Ctrl+H)", "调阅此客户以往的检测资料 (Ctrl+H)",
                                  "Show this client's earlier days (Ctrl+H)"}},
        {"JvTransparentButton7", {"儲存客戶資料及各位置的影像 (Ctrl+S)", "储存客户资料及各位置的影像 (Ctrl+S)",
                                  "Save the client and the pictures in the slots (Ctrl+S)"}},
        {"JvTransparentButton8", {"刪除此客戶及其所有影像", "删除此客户及其所有影像",
                                  "Delete this client and all of their pictures"}},
    };
    // The index l picks both the language to start and the matching tip of each case.
    for (int l = 0; l < 3; ++l) {
        SCOPED_TRACE(kLanguages[l]);
        station_.reset();
        QFile::remove(registry::storeFilePath());
        start(kLanguages[l]);
        for (const auto &c : cases)
            EXPECT_EQ(find<QPushButton>(c.button)->toolTip(), QString::fromUtf8(c.tip[l])) << c.button;
        // A button added to either place later needs one too.
        QList<QAbstractButton *> buttons =
            w->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly);
        buttons += w->Panel1->findChildren<QAbstractButton *>();
        for (const QAbstractButton *b : buttons)
            EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    }
}

// The comparison overlay leaves the day the slots show in sight.
TEST_F(MainWindowTest, ComparisonOverlayLeavesTheDateInSight)
{
    start();
    // The client needs a picture row dated today, with M_Pics 1, so that the compare button has a
    // stored day to show.
    Dm->SaveClient({0, QStringLiteral("C-1"), QStringLiteral("Date"), {}, {}});
    Dm->tbVx->Append();
    Dm->tbVx->FieldByName(QStringLiteral("M_custid")).SetValue(Dm->CurId());
    Dm->tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(QDate::currentDate());
    Dm->tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(1);
    Dm->tbVx->Post();
    click("JvTransparentButton12");
    ASSERT_TRUE(w->Panel5->isVisible());
    // The open overlay must not cover Label12 or Label11 and must end no lower than the top of
    // Panel1.
    EXPECT_FALSE(w->Panel5->geometry().intersects(w->Label12->geometry()));
    EXPECT_FALSE(w->Panel5->geometry().intersects(w->Label11->geometry()));
    EXPECT_LE(w->Panel5->geometry().bottom(), w->Panel1->geometry().top());
}

TEST_F(MainWindowTest, QtsOwnButtonsSpeakTheChosenLanguage)
{
    static const struct {
        const char *code;
        const char *yes; // UTF-8; nullptr: Qt's English
    } cases[] = {{"cht", "是"}, {"chs", "是"}, {"enu", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        station_.reset();
        QFile::remove(registry::storeFilePath());
        start(c.code);
        // Qt's standard-button text is looked up through the translators the station installed, so
        // it reflects the chosen language.
        const QString yes = QCoreApplication::translate("QPlatformTheme", "&Yes");
        if (c.yes) {
            // The check is contains rather than equality, so accelerator marks or extra text in
            // the translation do not matter.
            EXPECT_TRUE(yes.contains(QString::fromUtf8(c.yes))) << yes.toStdString();
        } else {
            EXPECT_EQ(yes, QStringLiteral("&Yes"));
        }
    }
}

} // namespace
