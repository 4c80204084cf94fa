// SPDX-License-Identifier: GPL-2.0-or-later
// The interface language stored per program file and applied at start.
#include "texts/uTavo_Utiltiy.h"
#include "texts/uTavo_const.h"
#include "platform/registry/Registry.h"
#include "platform/shell/ModulePath.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// The tests use this key with the program file's full path as the value name. Each path has its
// own value under it.
const QString localesKey = QStringLiteral("\\Software\\Borland\\Locales");

// Removing the store file and resetting to English gives each test an empty store and the English
// tables, whatever an earlier test wrote.
class LanguageCode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(registry::storeFilePath());
        SetTextsEnglish();
    }
};

TEST_F(LanguageCode, NothingStoredReadsEmptyAndKeepsEnglish)
{
    // A fresh program folder has no value under the key, so nothing is applied and the texts stay
    // English in ASCII.
    testsupport::ProgramFolder prog;
    EXPECT_EQ(ReadLanguageCode(), "");
    EXPECT_EQ(applyStoredLanguage(), InterfaceLanguage::None);
    EXPECT_EQ(CurrentTextCodePage(), TextCodePage::Ascii);
    EXPECT_EQ(sFreeze, "Freeze");

    WriteLanguageCode(""); // stores nothing, not even the key
    EXPECT_FALSE(registry::keyExists(localesKey));
    registry::createKey(localesKey); // key without this program's value
    EXPECT_EQ(ReadLanguageCode(), "");
}

TEST_F(LanguageCode, StoredUnderTheProgramsFullPath)
{
    testsupport::ProgramFolder prog;
    // The value name is the path from prog.programFile(), so the registry can be read with that
    // exact string.
    WriteLanguageCode("chs");
    EXPECT_EQ(registry::readString(localesKey, prog.programFile()), QStringLiteral("chs"));
    EXPECT_EQ(ReadLanguageCode(), "chs");

    // An empty code stores nothing and keeps the earlier choice.
    WriteLanguageCode("");
    EXPECT_EQ(ReadLanguageCode(), "chs");
}

// The inner folder's destructor clears the module name. The first folder's path must therefore be
// set again before its own choice can be read back.
TEST_F(LanguageCode, TwoProgramFilesKeepSeparateChoices)
{
    testsupport::ProgramFolder first;
    WriteLanguageCode("cht");
    {
        testsupport::ProgramFolder second;
        EXPECT_EQ(ReadLanguageCode(), "");
        WriteLanguageCode("enu");
        EXPECT_EQ(ReadLanguageCode(), "enu");
    }
    shell::setModuleFileNameForTesting(first.programFile());
    EXPECT_EQ(ReadLanguageCode(), "cht");
}

// The installer stores the path as typed; the system reports the running program's path with
// links resolved. An install under a linked folder still finds its language.
TEST_F(LanguageCode, FoundUnderALinkedFolderAndKeptApartFromAnotherCase)
{
    testsupport::ProgramFolder prog;
    // canonicalFilePath resolves links and drops the trailing slash. For example ".../prog/"
    // becomes ".../prog", so linked is ".../prog-linked", a link beside the real folder.
    const QString real = QFileInfo(prog.folder()).canonicalFilePath();
    const QString linked = real + QStringLiteral("-linked");
    ASSERT_TRUE(QFile::link(real, linked));
    // The value is written only under the linked spelling, the way the installer would store it.
    // The read still finds it through the resolved path.
    registry::writeString(localesKey, linked + QStringLiteral("/Venulux"), QStringLiteral("cht"));
    EXPECT_EQ(ReadLanguageCode(), "cht");

    // The menu's choice reaches both spellings, so the installer's value never hides it.
    WriteLanguageCode("chs");
    EXPECT_EQ(registry::readString(localesKey, linked + QStringLiteral("/Venulux")),
              QStringLiteral("chs"));
    EXPECT_EQ(ReadLanguageCode(), "chs");

    // Another program whose path differs only in letter case keeps its own choice.
    const QString upper = real.left(real.size() - 4) + QStringLiteral("PROG");
    // The last four characters, "prog", are replaced by "PROG", so ".../prog" becomes ".../PROG".
    // This second folder and its own empty program file must exist for the path to be used as a
    // running program.
    ASSERT_TRUE(QDir().mkpath(upper));
    ASSERT_TRUE(testsupport::writeFile(upper + QStringLiteral("/Venulux"), ""));
    shell::setModuleFileNameForTesting(upper + QStringLiteral("/Venulux"));
    EXPECT_EQ(ReadLanguageCode(), "");
    WriteLanguageCode("enu");
    EXPECT_EQ(ReadLanguageCode(), "enu");
    shell::setModuleFileNameForTesting(prog.programFile());
    EXPECT_EQ(ReadLanguageCode(), "chs");
    // The link and the upper-case folder are removed explicitly, because ProgramFolder only
    // creates and tracks its own "prog" folder.
    QFile::remove(linked);
    QDir(upper).removeRecursively();
}

// Matching the code ignores letter case, so "CHT" and "cHs" apply. An unknown code, an empty code
// and "cht " with a trailing space all give None and leave the English table with ASCII.
TEST_F(LanguageCode, AppliedCodeChoosesTheTable)
{
    static const struct {
        const char *code;
        InterfaceLanguage language;
        TextCodePage codePage;
    } cases[] = {
        {"cht", InterfaceLanguage::Traditional, TextCodePage::Big5},
        {"CHT", InterfaceLanguage::Traditional, TextCodePage::Big5},
        {"cHs", InterfaceLanguage::Simplified, TextCodePage::Gbk},
        {"ENU", InterfaceLanguage::English, TextCodePage::Ascii},
        {"jpn", InterfaceLanguage::None, TextCodePage::Ascii},
        {"", InterfaceLanguage::None, TextCodePage::Ascii},
        {"cht ", InterfaceLanguage::None, TextCodePage::Ascii},
    };
    testsupport::ProgramFolder prog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Each case starts from English tables and an empty store, so only that case's code
        // decides the result.
        SetTextsEnglish();
        QFile::remove(registry::storeFilePath());
        WriteLanguageCode(c.code);
        EXPECT_EQ(applyStoredLanguage(), c.language);
        EXPECT_EQ(CurrentTextCodePage(), c.codePage);
        if (c.language == InterfaceLanguage::Traditional) {
            // With the Traditional table, DisplayText must turn the stored bytes into the Chinese
            // shown here, which also checks the Big5 code page.
            EXPECT_EQ(DisplayText(sFreeze), QString::fromUtf8("定    格"));
        }
        if (c.language == InterfaceLanguage::None) {
            EXPECT_EQ(sFreeze, "Freeze");
        }
    }
}

// For each of the three real languages, languageCode and applyLanguageCode must round-trip. None
// maps to the empty code, which the table above shows applies as None again.
TEST_F(LanguageCode, MenuCodesRoundTrip)
{
    for (InterfaceLanguage l : {InterfaceLanguage::Traditional, InterfaceLanguage::Simplified,
                                InterfaceLanguage::English})
        EXPECT_EQ(applyLanguageCode(languageCode(l)), l);
    EXPECT_EQ(languageCode(InterfaceLanguage::None), "");
}

} // namespace
