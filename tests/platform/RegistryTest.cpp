// SPDX-License-Identifier: GPL-2.0-or-later
// The settings store: names as the registry compares them, atomic files, damaged files kept.
#include "platform/registry/Registry.h"
#include "platform/ui/UiService.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects the warnings of one log category while it lives; every message still reaches the
// handler that was there before.
class WarningCapture
{
public:
    explicit WarningCapture(const char *category)
    {
        category_ = category;
        lines_.clear();
        previous_ = qInstallMessageHandler(&collect);
    }
    ~WarningCapture() { qInstallMessageHandler(previous_); }

    const QStringList &lines() const { return lines_; }

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && context.category && category_ == context.category)
            lines_ << message;
        if (previous_)
            previous_(type, context, message);
    }

    static inline QByteArray category_;
    static inline QStringList lines_;
    static inline QtMessageHandler previous_ = nullptr;
};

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

    // The store shows nothing itself: it hands the damage to whoever installed a handler.
    std::vector<registry::StoreDamage> told;
    const registry::DamageHandler before =
        registry::setDamageHandler([&told](const registry::StoreDamage &d) { told.push_back(d); });
    EXPECT_FALSE(registry::readString(QStringLiteral("k"), QStringLiteral("n")));
    registry::setDamageHandler(before);
    EXPECT_TRUE(ui::TestScript::boxes().empty());

    const QDir dir(QFileInfo(registry::storeFilePath()).absolutePath());
    const QStringList aside = dir.entryList({QStringLiteral("registry.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(testsupport::readFile(dir.filePath(aside[0])), QByteArray("{ \"keys\": [ broken"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].storeFile, registry::storeFilePath());
    EXPECT_EQ(told[0].keptAs, dir.filePath(aside[0]));
    EXPECT_FALSE(told[0].why.isEmpty());

    // The store goes on working afresh.
    EXPECT_TRUE(registry::writeString(QStringLiteral("k"), QStringLiteral("n"),
                                      QStringLiteral("v")));
    EXPECT_EQ(registry::readString(QStringLiteral("k"), QStringLiteral("n")),
              QStringLiteral("v"));
    QFile::remove(dir.filePath(aside[0]));
}

// Whoever services the station finds both names of a damaged store, and the folder and value of
// a write that could not be made, each said once.
TEST_F(RegistryTest, FailuresAreLoggedOnceWithWhatTheyConcern)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(registry::storeFilePath()).absolutePath()));
    ASSERT_TRUE(testsupport::writeFile(registry::storeFilePath(), "[ 1, 2"));
    {
        WarningCapture log("venulux.registry");
        EXPECT_FALSE(registry::readString(QStringLiteral("k"), QStringLiteral("n")));
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.lines()[0].contains(registry::storeFilePath()))
            << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].contains(registry::storeFilePath() + ".damaged-"));
    }
    const QDir dir(QFileInfo(registry::storeFilePath()).absolutePath());
    for (const QString &name : dir.entryList({QStringLiteral("registry.json.damaged-*")}))
        QFile::remove(dir.filePath(name));

    // A file where the store's folder should be: nothing can be written.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir other;
    ASSERT_TRUE(testsupport::writeFile(other.path() + "/venulux", "not a folder"));
    qputenv("XDG_CONFIG_HOME", other.path().toLocal8Bit());
    {
        WarningCapture log("venulux.registry");
        EXPECT_FALSE(registry::writeString(QStringLiteral("\\Software\\Tavo"),
                                           QStringLiteral("Grid1"), QStringLiteral("v")));
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.lines()[0].contains(other.path() + "/venulux"))
            << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].contains("Software\\Tavo : Grid1"))
            << log.lines()[0].toStdString();
    }
    qputenv("XDG_CONFIG_HOME", saved);
}

// Values named by a program file's path: found under the path as typed or as the system reports
// it through links; another file never shares a value, whatever the letter case.
TEST_F(RegistryTest, FileValuesFollowTheFileNotTheSpelling)
{
    const QString key = QStringLiteral("\\Software\\Borland\\Locales");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.path() + QStringLiteral("/real/Station");
    const QString other = dir.path() + QStringLiteral("/real/station"); // another folder
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(testsupport::writeFile(real + QStringLiteral("/Venulux"), "program"));
    ASSERT_TRUE(testsupport::writeFile(other + QStringLiteral("/Venulux"), "program"));
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/real"), dir.path() + QStringLiteral("/linked")));
    const QString typed = dir.path() + QStringLiteral("/linked/Station/Venulux");
    const QString resolved = real + QStringLiteral("/Venulux");
    const QString otherProgram = other + QStringLiteral("/Venulux");

    // Stored as typed through the link, found under the resolved path and vice versa.
    ASSERT_TRUE(registry::writeFileValue(key, typed, QStringLiteral("cht")));
    EXPECT_EQ(registry::readFileValue(key, resolved), QStringLiteral("cht"));
    EXPECT_EQ(registry::readFileValue(key, typed), QStringLiteral("cht"));
    // A name that differs only in case but is another file has no value, and keeps its own.
    EXPECT_FALSE(registry::readFileValue(key, otherProgram).has_value());
    ASSERT_TRUE(registry::writeFileValue(key, otherProgram, QStringLiteral("enu")));
    EXPECT_EQ(registry::readFileValue(key, resolved), QStringLiteral("cht"));
    EXPECT_EQ(registry::readFileValue(key, otherProgram), QStringLiteral("enu"));

    // Writing under one form changes what every form of the same file reads.
    ASSERT_TRUE(registry::writeFileValue(key, resolved, QStringLiteral("chs")));
    EXPECT_EQ(registry::readFileValue(key, typed), QStringLiteral("chs"));
    EXPECT_EQ(registry::readFileValue(key, resolved), QStringLiteral("chs"));
    EXPECT_EQ(registry::readFileValue(key, otherProgram), QStringLiteral("enu"));

    // A path that is no file matches only when spelled the same, letter case included.
    ASSERT_TRUE(registry::writeFileValue(key, QStringLiteral("/gone/Venulux"), QStringLiteral("cht")));
    EXPECT_EQ(registry::readFileValue(key, QStringLiteral("/gone/Venulux")), QStringLiteral("cht"));
    EXPECT_FALSE(registry::readFileValue(key, QStringLiteral("/GONE/Venulux")).has_value());
}

} // namespace
