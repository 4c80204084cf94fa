// SPDX-License-Identifier: GPL-2.0-or-later
// The settings store: names as the registry compares them, atomic files, damaged files kept.
#include "platform/registry/Registry.h"
#include "platform/ui/UiService.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(registry::storeFilePath());
        ui::TestScript::clear();
    }
};

TEST_F(RegistryTest, MissingKeyOrValueReadsAsNothing)
{
    EXPECT_FALSE(registry::keyExists(QStringLiteral("\\Software\\Borland\\Locales")));
    EXPECT_FALSE(registry::readString(QStringLiteral("\\Software\\Borland\\Locales"),
                                      QStringLiteral("/x/Venulux")));
    ASSERT_TRUE(registry::createKey(QStringLiteral("\\Software\\Borland\\Locales")));
    EXPECT_FALSE(registry::readString(QStringLiteral("\\Software\\Borland\\Locales"),
                                      QStringLiteral("/x/Venulux")));
    EXPECT_TRUE(registry::keyExists(QStringLiteral("Software\\Borland")));
}

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCaseAndKeepSlashes)
{
    ASSERT_TRUE(registry::writeString(QStringLiteral("\\Software\\Borland\\Locales"),
                                      QStringLiteral("/opt/TavoBL/Venulux"),
                                      QStringLiteral("cht")));
    static const struct {
        const char *key;
        const char *name;
        bool found;
    } cases[] = {
        {"\\Software\\Borland\\Locales", "/opt/TavoBL/Venulux", true},
        {"software\\borland\\locales", "/OPT/tavobl/VENULUX", true},
        {"Software\\Borland\\Locales\\", "/opt/TavoBL/Venulux", true},
        {"\\Software\\Borland\\Locales", "/opt/TavoBL", false},
        {"\\Software\\Borland\\Locales", "/opt/TavoBL/Venulux/", false},
        {"\\Software\\Borland", "/opt/TavoBL/Venulux", false},
    };
    for (const auto &c : cases) {
        auto value = registry::readString(QString::fromUtf8(c.key), QString::fromUtf8(c.name));
        EXPECT_EQ(value.has_value(), c.found) << c.key << " " << c.name;
        if (c.found && value) {
            EXPECT_EQ(*value, QStringLiteral("cht"));
        }
    }

    // Writing under another spelling replaces the value; the first spelling stays.
    ASSERT_TRUE(registry::writeString(QStringLiteral("SOFTWARE\\BORLAND\\LOCALES"),
                                      QStringLiteral("/OPT/TAVOBL/VENULUX"),
                                      QStringLiteral("enu")));
    EXPECT_EQ(registry::valueNames(QStringLiteral("software\\borland\\locales")),
              QStringList{QStringLiteral("/opt/TavoBL/Venulux")});
    EXPECT_EQ(registry::readString(QStringLiteral("\\Software\\Borland\\Locales"),
                                   QStringLiteral("/opt/TavoBL/Venulux")),
              QStringLiteral("enu"));
}

TEST_F(RegistryTest, IntegersDeletionAndSubkeys)
{
    ASSERT_TRUE(registry::writeInteger(QStringLiteral("software\\tavo\\vx\\Fm_main"),
                                       QStringLiteral("Width0"), 120));
    EXPECT_EQ(registry::readInteger(QStringLiteral("software\\tavo\\vx\\fm_main"),
                                    QStringLiteral("width0")),
              120);
    EXPECT_TRUE(registry::deleteValue(QStringLiteral("software\\tavo\\vx\\Fm_main"),
                                      QStringLiteral("WIDTH0")));
    EXPECT_FALSE(registry::readInteger(QStringLiteral("software\\tavo\\vx\\Fm_main"),
                                       QStringLiteral("Width0")));
    EXPECT_TRUE(registry::deleteKey(QStringLiteral("software\\tavo")));
    EXPECT_FALSE(registry::keyExists(QStringLiteral("software\\tavo\\vx\\Fm_main")));
    EXPECT_FALSE(registry::keyExists(QStringLiteral("software\\tavo")));
}

TEST_F(RegistryTest, StoreFollowsXdgConfigHomeAndWritesAtomically)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir other;
    qputenv("XDG_CONFIG_HOME", other.path().toLocal8Bit());
    ASSERT_TRUE(registry::writeString(QStringLiteral("k"), QStringLiteral("n"),
                                      QStringLiteral("v")));
    EXPECT_TRUE(QFileInfo::exists(other.path() + QStringLiteral("/venulux/registry.json")));
    // Nothing but the store file is left behind: no temporary file.
    EXPECT_EQ(QDir(other.path() + QStringLiteral("/venulux")).entryList(QDir::Files).size(), 1);
    qputenv("XDG_CONFIG_HOME", saved);
    EXPECT_FALSE(registry::readString(QStringLiteral("k"), QStringLiteral("n")));
}

TEST_F(RegistryTest, DamagedStoreIsKeptAsideAndReported)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(registry::storeFilePath()).absolutePath()));
    ASSERT_TRUE(testsupport::writeFile(registry::storeFilePath(), "{ \"keys\": [ broken"));

    EXPECT_FALSE(registry::readString(QStringLiteral("k"), QStringLiteral("n")));
    ASSERT_EQ(ui::TestScript::boxes().size(), 1u);
    EXPECT_EQ(ui::TestScript::boxes()[0].kind, ui::Kind::Warning);

    const QDir dir(QFileInfo(registry::storeFilePath()).absolutePath());
    const QStringList aside = dir.entryList({QStringLiteral("registry.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(dir.filePath(aside[0])), QByteArray("{ \"keys\": [ broken"));

    // The store goes on working afresh.
    EXPECT_TRUE(registry::writeString(QStringLiteral("k"), QStringLiteral("n"),
                                      QStringLiteral("v")));
    EXPECT_EQ(registry::readString(QStringLiteral("k"), QStringLiteral("n")),
              QStringLiteral("v"));
    QFile::remove(dir.filePath(aside[0]));
}

} // namespace
