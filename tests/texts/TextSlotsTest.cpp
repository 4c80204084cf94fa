// SPDX-License-Identifier: GPL-2.0-or-later
// The text slots: code-page bytes of each language and their decoding for display.
#include "texts/uTavo_const.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The list of pointers to the global slots is built once on first call. Its fixed order lets an
// index name the same slot in two copies taken at different times.
const std::vector<const std::string *> &allSlots()
{
    static const std::vector<const std::string *> slots = {
        &sNoCaptureMachine, &sCreateDirFailed, &sNoSystemData, &s3D, &sSaveAs, &sPrevious,
        &sDescription, &sFreeze, &sLive, &sEnter, &sSelectPosition, &sNewClient, &sOldClient,
        &sConfirmDeleteClient, &sNoHistory, &sNeedIdAndName, &sNoImagesSaveAnyway, &sIdExists,
        &sSaveOk, &sSelectTwoImages, &sBackupOk, &sRestoreDirExists, &sRestoreOk, &sBefore,
        &sAfter, &sDate, &sExit, &sName, &sId, &sTel, &sAddr, &sClientQuery, &sComparison,
        &sHistory, &sSave, &sDelete, &sBeforeItems, &sAfterItems, &sPicture1, &sPicture2,
        &sPicture3, &sPicture4, &sPicture5, &sPicture6, &sCompare, &sLeave, &sHistoryData,
        &sRecords, &sSearch, &sBackup, &sRestore, &sNothingToDelete, &sConfirmDeleteHistory,
        &sDeleteDone,
    };
    return slots;
}

// One table routine, with the code page it must leave selected after filling the slots.
struct Language {
    const char *name;
    void (*routine)();
    TextCodePage codePage;
};

// These three routines cover every language, and loops below use them to run a check once per
// table.
const Language languages[] = {
    {"English", SetTextsEnglish, TextCodePage::Ascii},
    {"Traditional", SetTextsTraditional, TextCodePage::Big5},
    {"Simplified", SetTextsSimplified, TextCodePage::Gbk},
};

TEST(TextSlots, EveryRoutineFillsEverySlotWithDecodableText)
{
    // The count of 54 is tied to the 51 changed slots expected in LaterRoutineReplacesEveryText,
    // so a slot left out of the list shows here.
    ASSERT_EQ(allSlots().size(), 54u);
    for (const Language &lang : languages) {
        SCOPED_TRACE(lang.name);
        // The routine both overwrites the global slots and selects the code page. DisplayText
        // decodes by that page, so a replacement character means bytes that are invalid in it.
        lang.routine();
        EXPECT_EQ(CurrentTextCodePage(), lang.codePage);
        for (size_t i = 0; i < allSlots().size(); ++i) {
            SCOPED_TRACE(i);
            const std::string &slot = *allSlots()[i];
            ASSERT_FALSE(slot.empty());
            const QString shown = DisplayText(slot);
            EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter)) << shown.toStdString();
            EXPECT_FALSE(shown.isEmpty());
        }
    }
}

// Exact code-page bytes, including the bytes that are easy to lose: multiple and trailing
// spaces, LF before CR, and a Big5 trail byte that is a backslash.
TEST(TextSlots, HoldTheLanguagesCodePageBytes)
{
    // Bytes are compared as std::string, so runs of spaces, a trailing space and the LF-before-CR
    // order all count. The readable UTF-8 is what DisplayText must produce from those bytes.
    static const struct {
        void (*routine)();
        const std::string *slot;
        const char *bytes;
        const char *readable; // UTF-8 of what the operator reads
    } cases[] = {
        {SetTextsTraditional, &sFreeze, "\xa9w    \xae\xe6", "定    格"},
        {SetTextsSimplified, &sFreeze, "\xb6\xa8    \xb8\xf1", "定    格"},
        {SetTextsTraditional, &sSaveOk, "\xb7|\xad\xfb\xb8\xea\xae\xc6\xc0x\xa6s\xa6\xa8\xa5\\",
         "會員資料儲存成功"},
        {SetTextsTraditional, &sHistoryData, "\xbe\xfa  \xa5v  \xb8\xea  \xae\xc6",
         "歷  史  資  料"},
        {SetTextsSimplified, &sSelectTwoImages,
         "\xc7\xeb\xd1\xa1\xd4\xf1\xb6\xfe\xd5\xc5\xcd\xbc\xc6\xac.", "请选择二张图片."},
        {SetTextsEnglish, &sRestoreDirExists,
         "Directory is exist.\n\rIf conitnue to restore, you will loss any old data.",
         "Directory is exist.\n\rIf conitnue to restore, you will loss any old data."},
        {SetTextsTraditional, &sRestoreDirExists,
         "\xb1z\xadn\xa6^\xb4_\xaa\xba\xa5\xd8\xbf\xfd\xa4w\xb8g\xa6s\xa6""b,\xacO\xa7_\xc4~\xc4"
         "\xf2\xa6^\xb4_\xb1z\xaa\xba\xb8\xea\xae\xc6.\n\r\xa6p\xc4~\xc4\xf2\xa6^\xb4_,\xb1z\xad"
         "\xec\xa5\xbb\xb8\xea\xae\xc6\xb1N\xb7|\xacy\xa5\xa2.",
         "您要回復的目錄已經存在,是否繼續回復您的資料.\n\r如繼續回復,您原本資料將會流失."},
        {SetTextsEnglish, &sNoSystemData,
         "Cannot find any system data\r\nPlease restore your backup data. ",
         "Cannot find any system data\r\nPlease restore your backup data. "},
        {SetTextsEnglish, &sConfirmDeleteHistory, "Are you sure to delete history data on ",
         "Are you sure to delete history data on "},
        {SetTextsTraditional, &sConfirmDeleteHistory,
         "\xb1z\xbdT\xa9w\xadn\xa7R\xb0\xa3\xbe\xfa\xa5v\xb8\xea\xae\xc6\xb6\xdc: ",
         "您確定要刪除歷史資料嗎: "},
        {SetTextsSimplified, &sConfirmDeleteHistory,
         "\xc4\xfa\xc8\xb7\xb6\xa8\xd2\xaa\xc9\xbe\xb3\xfd\xc0\xfa\xca\xb7\xd7\xca\xc1\xcf\xc2\xf0: ",
         "您确定要删除历史资料吗: "},
        {SetTextsTraditional, &sNoCaptureMachine, "cannot find any TAVO capture machine",
         "cannot find any TAVO capture machine"},
    };
    for (const auto &c : cases) {
        // Each case calls its own routine first, because the slots are globals that the previous
        // case's routine overwrote.
        c.routine();
        SCOPED_TRACE(c.readable);
        EXPECT_EQ(*c.slot, std::string(c.bytes));
        EXPECT_EQ(DisplayText(*c.slot), QString::fromUtf8(c.readable));
    }
}

// The English table repeats texts: sClientQuery holds the same words as sOldClient, and sLeave the
// same as sPrevious. The Simplified table keeps s3D and sSaveAs in English.
TEST(TextSlots, RepeatedTextsOfTheEnglishTable)
{
    SetTextsEnglish();
    EXPECT_EQ(sOldClient, "Old Client");
    EXPECT_EQ(sClientQuery, "Old Client");
    EXPECT_EQ(sPrevious, "Previous");
    EXPECT_EQ(sLeave, "Previous");
    SetTextsSimplified();
    EXPECT_EQ(s3D, "3D");
    EXPECT_EQ(sSaveAs, "Save As");
}

TEST(TextSlots, LaterRoutineReplacesEveryText)
{
    SetTextsTraditional();
    // The strings are copied, not pointed to, because SetTextsEnglish overwrites the same globals.
    std::vector<std::string> traditional;
    for (const std::string *slot : allSlots())
        traditional.push_back(*slot);
    SetTextsEnglish();
    // Slots whose text is the same in both tables keep it; every other one changed.
    int changed = 0;
    for (size_t i = 0; i < allSlots().size(); ++i)
        changed += *allSlots()[i] != traditional[i];
    // 51 is the 54 listed slots minus the three whose bytes are equal in the Traditional and
    // English tables.
    EXPECT_EQ(changed, 51); // all but sNoCaptureMachine, s3D and sSaveAs
    EXPECT_EQ(DisplayText(sFreeze), QStringLiteral("Freeze"));
}

// The texts the station adds beyond the table: every language has its own, never English in
// Chinese, and the tables-closed text tells the operator to restore.
TEST(TextSlots, StationTextsSpeakEveryLanguage)
{
    // These slots are not in allSlots, so they get their own checks here.
    const std::vector<const std::string *> own = {
        &sNothingCaptured, &sTablesClosed,    &sActionFailed,    &sBackupFailed,
        &sRestoreFailed,   &sPicturesUnreadable, &sUnsavedPictures, &sFileNotWritten,
    };
    // The English bytes are captured first as the reference. Only the Big5 and GBK tables must
    // differ from them, since the English pass compares the table with itself.
    SetTextsEnglish();
    std::vector<std::string> english;
    for (const std::string *slot : own)
        english.push_back(*slot);
    for (const Language &lang : languages) {
        SCOPED_TRACE(lang.name);
        lang.routine();
        for (size_t i = 0; i < own.size(); ++i) {
            SCOPED_TRACE(english[i]);
            const QString shown = DisplayText(*own[i]);
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter));
            if (lang.codePage != TextCodePage::Ascii) {
                EXPECT_NE(*own[i], english[i]);
            }
        }
        // Every table's tables-closed text must contain that same table's Restore word, so the
        // operator is pointed at the button as it is labelled.
        EXPECT_TRUE(DisplayText(sTablesClosed).contains(DisplayText(sRestore)));
    }
}

// The measurement's own texts: each language's bytes decode, with its own code page, to the
// words the operator reads, and every value of the engine has a text.
TEST(TextSlots, MeasurementTextsReadInEveryLanguage)
{
    static const struct {
        const std::string *slot;
        const char *english, *traditional, *simplified;  // UTF-8
    } cases[] = {
        {&sNotMeasurable, "Not measurable", "無法測量", "无法测量"},
        {&sRefusedNoPicture, "no picture, or one too small", "沒有圖片,或圖片太小", "没有图片,或图片太小"},
        {&sRefusedBlurred, "out of focus", "圖片失焦", "图片失焦"},
        {&sRefusedLowContrast, "vessels do not stand out of the noise", "血管無法從雜訊中分辨", "血管无法从噪声中分辨"},
        {&sRefusedGlare, "too much glare", "反光過多", "反光过多"},
        {&sRefusedNoFoldLine, "the nail-fold line cannot be found", "找不到甲襞線", "找不到甲襞线"},
        {&sRefusedTooFewVessels, "too few vessels to count on", "血管太少,無法計數", "血管太少,无法计数"},
        {&sDistalLoops, "Loops, distal row", "遠端列管袢數", "远端列管袢数"},
        {&sFindings, "Findings", "所見", "所见"},
        {&sDilatedLoop, "Dilated loop", "擴張管袢", "扩张管袢"},
        {&sGiantLoop, "Giant loop", "巨大管袢", "巨大管袢"},
        {&sMicrohaemorrhage, "Microhaemorrhage", "微出血", "微出血"},
        {&sAvascularGap, "Avascular gap", "無血管區", "无血管区"},
        {&sLoopShapes, "Loop shapes", "管袢形態", "管袢形态"},
        {&sHairpin, "Hairpin", "髮夾形", "发夹形"},
        {&sCrossing, "Crossing", "交叉形", "交叉形"},
        {&sTortuous, "Tortuous", "扭曲形", "扭曲形"},
        {&sBranched, "Branched", "分支形", "分支形"},
        {&sFoldLine, "Fold line", "甲襞線", "甲襞线"},
        {&sRotation, "Rotation", "旋轉", "旋转"},
        {&sMeasuredPictures, "Measured pictures", "已測量圖片", "已测量图片"},
    };
    // Each language is checked both through DisplayText and through an explicit decoder named for
    // the code page. This shows that DisplayText picks the codec matching the table that was set
    // last.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.english);
        SetTextsEnglish();
        EXPECT_EQ(DisplayText(*c.slot), QString::fromUtf8(c.english));
        SetTextsTraditional();
        EXPECT_EQ(DisplayText(*c.slot), QString::fromUtf8(c.traditional));
        EXPECT_EQ(QStringDecoder("Big5")(QByteArray::fromStdString(*c.slot)), QString::fromUtf8(c.traditional));
        SetTextsSimplified();
        EXPECT_EQ(DisplayText(*c.slot), QString::fromUtf8(c.simplified));
        EXPECT_EQ(QStringDecoder("GBK")(QByteArray::fromStdString(*c.slot)), QString::fromUtf8(c.simplified));
    }

    using analysis::Refusal;
    // Refusal::None must give no text. removeDuplicates leaving six entries proves that no two of
    // the six real refusals share a text.
    for (const Language &lang : languages) {
        SCOPED_TRACE(lang.name);
        lang.routine();
        EXPECT_TRUE(RefusalDisplayText(Refusal::None).isEmpty());
        QStringList reasons;
        for (Refusal r : {Refusal::NoPicture, Refusal::Blurred, Refusal::LowContrast, Refusal::Glare,
                          Refusal::NoFoldLine, Refusal::TooFewVessels})
            reasons << RefusalDisplayText(r);
        reasons.removeDuplicates();
        EXPECT_EQ(reasons.size(), 6);
        EXPECT_FALSE(reasons.contains(QString()));
        // The four finding kinds and four loop shapes are pooled, so eight distinct entries also
        // rule out a finding name equal to a shape name.
        QStringList names;
        for (auto k : {analysis::FindingKind::DilatedLoop, analysis::FindingKind::GiantLoop,
                       analysis::FindingKind::Microhaemorrhage, analysis::FindingKind::AvascularGap})
            names << FindingDisplayText(k);
        for (auto shape : {analysis::LoopShape::Hairpin, analysis::LoopShape::Crossing,
                           analysis::LoopShape::Tortuous, analysis::LoopShape::Branched})
            names << LoopShapeDisplayText(shape);
        names.removeDuplicates();
        EXPECT_EQ(names.size(), 8);
        EXPECT_FALSE(names.contains(QString()));
    }
    // Setting English again leaves later tests in this process with the English tables.
    SetTextsEnglish();
}

} // namespace

// The flow's texts: each language's bytes decode with its own code page to its own words.
TEST(TextSlots, FlowTextsReadInEveryLanguage)
{
    // Each LanguageText carries its ascii, big5 and gbk bytes at once, so these cases read all
    // three directly without calling a table routine.
    static const struct {
        const LanguageText *text;
        const char *english, *traditional, *simplified; // UTF-8
    } cases[] = {
        {&sMeasureFlow, "Measure flow", "測量血流", "测量血流"},
        {&sMeasuringFlow, "Measuring the flow...", "正在測量血流…", "正在测量血流…"},
        {&sFlowVelocity, "Flow velocity", "血流速度", "血流速度"},
        {&sFlowLoop, "Loop %1", "管袢 %1", "管袢 %1"},
        {&sArterialLimb, "arterial", "動脈端", "动脉端"},
        {&sVenousLimb, "venous", "靜脈端", "静脉端"},
        {&sConfidence, "confidence", "可信度", "可信度"},
        {&sFlowStops, "Flow stops", "血流停頓", "血流停顿"},
        {&sFlowReverses, "Flow reverses", "血流逆轉", "血流逆转"},
        {&sYes, "yes", "有", "有"},
        {&sNo, "no", "無", "无"},
        {&sFlowNoClip, "the clip has too few whole frames", "短片的完整畫面太少", "短片的完整画面太少"},
        {&sFlowMoves, "the picture moves too much", "畫面移動太多", "画面移动太多"},
        {&sFlowNoLoops, "the picture shows no loops to follow", "畫面中沒有可追蹤的管袢", "画面中没有可追踪的管袢"},
        {&sFlowNoFlow, "no limb shows a flow that can be followed", "沒有可追蹤血流的管徑", "没有可追踪血流的管径"},
        {&sMeasuringClips, "Measuring clip %1 of %2", "正在測量短片 %1 / %2", "正在测量短片 %1 / %2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.english);
        // The ascii bytes are read as Latin-1, which decodes plain ASCII unchanged.
        EXPECT_EQ(QString::fromLatin1(c.text->ascii), QString::fromUtf8(c.english));
        EXPECT_EQ(QStringDecoder("Big5")(QByteArray(c.text->big5)), QString::fromUtf8(c.traditional));
        EXPECT_EQ(QStringDecoder("GBK")(QByteArray(c.text->gbk)), QString::fromUtf8(c.simplified));
    }
    SetTextsTraditional();
    // With a picture refusal given, the flow reason is followed by a space and the picture
    // refusal's text in parentheses. Without one, as in the English check, only the flow reason is
    // shown.
    EXPECT_EQ(FlowRefusalDisplayText(analysis::FlowRefusal::NoLoops, analysis::Refusal::Blurred),
              QString::fromUtf8("畫面中沒有可追蹤的管袢 (圖片失焦)"));
    SetTextsEnglish();
    EXPECT_EQ(FlowRefusalDisplayText(analysis::FlowRefusal::NoLoops), QStringLiteral("the picture shows no loops to follow"));
}

// The texts of correcting and confirming a measurement, in each language's own code page.
TEST(TextSlots, MeasurementConfirmTextsReadInEveryLanguage)
{
    static const struct {
        const LanguageText *text;
        const char *english, *traditional, *simplified; // UTF-8
    } cases[] = {
        {&sMarkApex, "Apex", "頂點", "顶点"},
        {&sMarkFinding, "Mark finding", "標示發現", "标示发现"},
        {&sRedo, "Redo", "重做", "重做"},
        {&sConfirmMeasurement, "Confirm", "確認", "确认"},
        {&sMeasureAgain, "Measure again", "重新測量", "重新测量"},
        {&sMeasuredAutomatic, "automatic", "自動", "自动"},
        {&sMeasuredConfirmed, "confirmed", "已確認", "已确认"},
        {&sMeasureCorrected, "corrected, not confirmed", "已修正，未確認", "已修正，未确认"},
        {&sMeasureEditHelp, "Click: add an apex, or remove the mark under the pointer. Drag: a width caliper. Ctrl+Z / Ctrl+Y: undo / redo. Esc: leave without keeping.", "點擊：加入頂點，或移除指標下的標記。拖曳：寬度量尺。Ctrl+Z / Ctrl+Y：復原／重做。Esc：離開不保存。", "点击：加入顶点，或移除指针下的标记。拖曳：宽度量尺。Ctrl+Z / Ctrl+Y：撤销／重做。Esc：离开不保存。"},
        {&sMeasurementNotStored, "The measurement could not be stored", "無法儲存測量結果", "无法储存测量结果"},
        {&sConfirmedMeasurement, "Confirmed measurement", "已確認的測量", "已确认的测量"},
        {&sMarkedByHand, "marked by hand", "手動標示", "手动标示"},
        {&sEstimatesNotDiagnosis, "The figures are estimates from the picture, not a diagnosis.", "這些數值是根據圖片的估計，並非診斷。", "这些数值是根据图片的估计，并非诊断。"},
    };
    // The texts include full-width punctuation and Latin key names mixed into the Chinese. Each
    // must survive its own codec exactly.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(QString::fromLatin1(c.text->ascii), QString::fromUtf8(c.english));
        EXPECT_EQ(QStringDecoder("Big5")(QByteArray(c.text->big5)), QString::fromUtf8(c.traditional));
        EXPECT_EQ(QStringDecoder("GBK")(QByteArray(c.text->gbk)), QString::fromUtf8(c.simplified));
    }
}
