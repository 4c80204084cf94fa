// SPDX-License-Identifier: GPL-2.0-or-later
// The folder copier: masks, subfolders, failures ending a folder's scan, overwrites, progress.
#include "setup/fcopynew.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A source tree and a target folder in one temporary folder, and a copier whose errors, memo
// lines and progress reports are kept for the test to read.
class FileCopyTest : public ::testing::Test
{
protected:
    // src and dst end in "/" so masks and memo lines can be built by plain concatenation. dst is
    // left uncreated, and a test can check whether a run created it. Every error text is recorded
    // in order, and each is checked to come from this copier.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        src = tmp_.path() + QStringLiteral("/src/");
        dst = tmp_.path() + QStringLiteral("/dst/");
        ASSERT_TRUE(QDir().mkpath(src));
        copier.setMemo(&memo);
        copier.setOnError([this](TFileCopyNew *sender, const QString &text) {
            EXPECT_EQ(sender, &copier);
            errors.push_back(text);
        });
    }

    // Writes one source file, creating its parent folders first; the relative path may contain
    // subfolders.
    void put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = src + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(writeFile(path, bytes));
    }

    // A link to nothing: opening it as a file fails, whoever runs the test.
    void putBroken(const QString &relative)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(src + relative).path()));
        // The link points at "nowhere" inside the temporary folder, and that name is never
        // created.
        ASSERT_TRUE(QFile::link(tmp_.path() + QStringLiteral("/nowhere"), src + relative));
    }

    // The mask "*" on both sides copies the whole source folder into the target folder. subFolders
    // decides whether subfolders are descended into.
    void copyTree(bool subFolders)
    {
        copier.setIncludeSubFolders(subFolders);
        copier.setSourceFile(src + QLatin1Char('*'));
        copier.setTargetFile(dst + QLatin1Char('*'));
        copier.Execute();
    }

    QStringList memoLines() const
    {
        const QString text = memo.toPlainText();
        // split on empty text would give one empty line, so an empty memo is mapped to an empty
        // list.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    QSet<QString> memoSet() const
    {
        const QStringList lines = memoLines();
        // The set lets lines be compared without relying on the order in which files were listed.
        // Duplicates are caught separately by counting the lines.
        return QSet<QString>(lines.begin(), lines.end());
    }

    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : memoLines())
            if (line.startsWith(prefix))
                found.append(line);
        return found;
    }

    // The error text a failed folder-form run ends with: the two masks joined by " -> " after a
    // "\r\r" separator.
    QString executionFailed() const
    {
        return QStringLiteral("Execution failed :\r\r") + src + QStringLiteral("* -> ") + dst +
               QLatin1Char('*');
    }

    QTemporaryDir tmp_;
    QString src;
    QString dst;
    // Receives one "Ok - " or "failed - " line for each file the copier handles.
    QPlainTextEdit memo;
    TFileCopyNew copier;
    QStringList errors;
};

TEST_F(FileCopyTest, CopiesTheTreeSkippingThumbnailCachesWithSubfoldersOnOrOff)
{
    put(QStringLiteral("a.txt"), "alpha");
    put(QStringLiteral("empty.txt"), QByteArray());
    // The three thumbnail caches are spelled differently, so skipping them must ignore case.
    put(QStringLiteral("Thumbs.db"), "cache");
    // 50000 bytes span several 16384-byte blocks, so a multi-block copy is compared as well.
    put(QStringLiteral("sub/b.bin"), QByteArray(50000, 'b'));
    put(QStringLiteral("sub/THUMBS.DB"), "cache");
    put(QStringLiteral("sub/deeper/c.txt"), "gamma");
    put(QStringLiteral("sub/deeper/thumbs.Db"), "cache");
    // An empty folder is copied only when subfolders are included; its check is further down.
    ASSERT_TRUE(QDir().mkpath(src + QStringLiteral("emptydir")));
    put(QStringLiteral("run"), "#!/bin/sh\n");
    // The owner-execute bit is set here so the test can check that the copy keeps it.
    QFile::setPermissions(src + QStringLiteral("run"),
                          QFile::permissions(src + QStringLiteral("run")) | QFile::ExeOwner);

    static const struct {
        bool subFolders;
        QStringList copied;
        QStringList absent;
    } cases[] = {
        {true,
         {"a.txt", "empty.txt", "run", "sub/b.bin", "sub/deeper/c.txt"},
         {"Thumbs.db", "sub/THUMBS.DB", "sub/deeper/thumbs.Db"}},
        {false, {"a.txt", "empty.txt", "run"}, {"Thumbs.db", "sub", "emptydir"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subFolders ? "with subfolders" : "top folder only");
        // Each case starts from an empty target, since the folder outlives the loop.
        QDir(dst).removeRecursively();
        memo.clear();
        errors.clear();

        copyTree(c.subFolders);

        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
        QSet<QString> expectedLines;
        for (const QString &file : c.copied) {
            EXPECT_EQ(readFile(dst + file), readFile(src + file)) << file.toStdString();
            expectedLines.insert(QStringLiteral("Ok - ") + src + file);
        }
        for (const QString &name : c.absent)
            EXPECT_FALSE(QFileInfo::exists(dst + name)) << name.toStdString();
        EXPECT_EQ(memoSet(), expectedLines);
        // One line per copied file and none for skipped caches or folders. The count also catches
        // a duplicate line that the set would hide.
        EXPECT_EQ(memoLines().size(), c.copied.size());
        EXPECT_TRUE(QFileInfo(dst + QStringLiteral("empty.txt")).isFile());
        EXPECT_EQ(QFileInfo(dst + QStringLiteral("emptydir")).isDir(), c.subFolders);
        // The program file must stay startable once installed.
        EXPECT_TRUE(QFile::permissions(dst + QStringLiteral("run")) & QFile::ExeOwner);
        // No hidden ".*.tmp" file is left at the top of the target after the copy.
        EXPECT_TRUE(QDir(dst).entryList({QStringLiteral(".*.tmp")}, QDir::Hidden | QDir::Files)
                        .isEmpty());
    }
}

TEST_F(FileCopyTest, AFailingFileEndsTheScanOfItsOwnFolderOnly)
{
    // Two unreadable entries in one folder: the scan stops at whichever comes first, so exactly
    // one of them is listed.
    static const struct {
        const char *folder;
        bool executionFails;
    } cases[] = {
        {"sub/", false},
        {"", true},
    };
    // With the broken links in "sub/" the run still succeeds. With them in the top folder the run
    // ends with the execution-failed text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        QDir(src).removeRecursively();
        QDir(dst).removeRecursively();
        memo.clear();
        errors.clear();
        put(QStringLiteral("sub/ok.txt"), "fine");
        put(QStringLiteral("top.txt"), "top");
        putBroken(QLatin1String(c.folder) + QStringLiteral("broken1"));
        putBroken(QLatin1String(c.folder) + QStringLiteral("broken2"));

        copyTree(true);

        const QStringList failed = linesStartingWith(QStringLiteral("failed - "));
        ASSERT_EQ(failed.size(), 1) << memoLines().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(failed[0].startsWith(QStringLiteral("failed - ") + src + QLatin1String(c.folder) +
                                         QStringLiteral("broken")));
        // "failed - " is 9 characters long, so what follows is the source path of the link that
        // failed.
        const QString brokenSource = failed[0].mid(9);
        EXPECT_TRUE(errors.contains(brokenSource +
                                    QStringLiteral(" missing or corrupted or opened for exclusive use")));
        EXPECT_EQ(errors.contains(executionFailed()), c.executionFails);
        if (!c.executionFails) {
            // The parent's scan went on past the failed subfolder.
            EXPECT_EQ(readFile(dst + QStringLiteral("top.txt")), "top");
        }
        // Whatever was listed as copied is really there.
        for (const QString &line : linesStartingWith(QStringLiteral("Ok - ")))
            EXPECT_TRUE(QFileInfo::exists(dst + line.mid(5 + src.size()))) << line.toStdString();
    }
}

// Only ".hidden" is used on its own; "real" exists so the link has a folder to point to.
TEST_F(FileCopyTest, FoldersThatAreNotPlainFoldersAreCopiedAsFilesAndFail)
{
    // A hidden folder and a link to a folder are not descended into.
    static const char *const names[] = {".hidden", "linked"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        QDir(src).removeRecursively();
        QDir(dst).removeRecursively();
        memo.clear();
        errors.clear();
        put(QStringLiteral("real/inside.txt"), "x");
        if (QLatin1String(name) == QLatin1String("linked"))
            ASSERT_TRUE(QFile::link(src + QStringLiteral("real"), src + QLatin1String(name)));
        else
            put(QLatin1String(name) + QStringLiteral("/inside.txt"), "x");
        // Copy only the one entry.
        copier.setIncludeSubFolders(true);
        // The first three characters plus "*" (".hi*" or "lin*") match only the entry under test
        // and never "real".
        copier.setSourceFile(src + QLatin1String(name).left(3) + QLatin1Char('*'));
        copier.setTargetFile(dst + QLatin1Char('*'));
        copier.Execute();

        // The entry gives exactly one "failed - " line and nothing inside it reaches the target.
        EXPECT_EQ(memoLines(), QStringList{QStringLiteral("failed - ") + src + QLatin1String(name)});
        EXPECT_TRUE(errors.contains(src + QLatin1String(name) +
                                    QStringLiteral(" missing or corrupted or opened for exclusive use")));
        EXPECT_FALSE(QFileInfo::exists(dst + QLatin1String(name) + QStringLiteral("/inside.txt")));
    }
}

TEST_F(FileCopyTest, RefusesToCopyIntoAFolderBelowTheSource)
{
    put(QStringLiteral("a.txt"), "a");
    put(QStringLiteral("sub/b.txt"), "b");
    // dst is reassigned after SetUp to a folder inside src/sub, which would copy the tree into
    // itself.
    dst = src + QStringLiteral("sub/out/");

    copyTree(true);

    // The run is refused with the recursion error, then the execution-failed text, and nothing is
    // copied into the target.
    EXPECT_TRUE(errors.contains(QStringLiteral("ERROR : folder recursion\r\rCan't copy !")));
    EXPECT_TRUE(errors.contains(executionFailed()));
    EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("sub")));
}

TEST_F(FileCopyTest, ExistingTargetIsReplacedOnlyWhenAllowed)
{
    enum Handler { None, Allow, Deny };
    static const struct {
        const char *name;
        Handler handler;
        bool readOnlyTarget;
        const char *expectedContent;
        bool copied;
        bool creatingError;
    } cases[] = {
        {"no handler", None, false, "old", false, false},
        {"handler allows", Allow, false, "new", true, false},
        {"handler refuses", Deny, false, "old", false, false},
        {"read-only target", Allow, true, "old", false, true},
    };
    put(QStringLiteral("f.txt"), "new");
    // Each case recreates the target holding "old", while the source keeps "new".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dst).removeRecursively();
        memo.clear();
        errors.clear();
        ASSERT_TRUE(QDir().mkpath(dst));
        ASSERT_TRUE(writeFile(dst + QStringLiteral("f.txt"), "old"));
        if (c.readOnlyTarget)
            QFile::setPermissions(dst + QStringLiteral("f.txt"), QFile::ReadOwner | QFile::ReadUser);
        int asked = 0;
        if (c.handler == None) {
            // With no handler the existing file is kept without asking, and the file is listed as
            // failed.
            copier.setOnOverriding({});
        } else {
            const bool allow = c.handler == Allow;
            // The handler is asked once and starts with canOverride false. Whatever it sets
            // decides whether the file is replaced.
            copier.setOnOverriding([&asked, allow](TFileCopyNew *, bool &canOverride) {
                ++asked;
                EXPECT_FALSE(canOverride);
                canOverride = allow;
            });
        }

        copyTree(false);

        EXPECT_EQ(asked, c.handler == None ? 0 : 1);
        EXPECT_EQ(readFile(dst + QStringLiteral("f.txt")), QByteArray(c.expectedContent));
        EXPECT_EQ(memoLines(), QStringList{(c.copied ? QStringLiteral("Ok - ")
                                                     : QStringLiteral("failed - ")) +
                                           src + QStringLiteral("f.txt")});
        EXPECT_EQ(errors.contains(QStringLiteral("Error on creating ") + dst + QStringLiteral("f.txt")),
                  c.creatingError);
        // Only a refusal is silent; the level still fails.
        EXPECT_EQ(errors.contains(executionFailed()), !c.copied);
        // Write permission is given back so the next case can replace the folder and its file.
        QFile::setPermissions(dst + QStringLiteral("f.txt"), QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(FileCopyTest, AMaskThatMatchesNothingIsNoFailure)
{
    put(QStringLiteral("a.txt"), "a");
    static const char *const sources[] = {"missing/*", "*.jpg"};
    // errors and the memo are not cleared between the two masks, so both masks together must
    // produce nothing.
    for (const char *source : sources) {
        SCOPED_TRACE(source);
        copier.setIncludeSubFolders(true);
        copier.setSourceFile(src + QLatin1String(source));
        copier.setTargetFile(dst + QLatin1Char('*'));
        copier.Execute();
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(memoLines().isEmpty());
        // Nothing was copied, so the target folder is never created.
        EXPECT_FALSE(QFileInfo::exists(dst));
    }
}

TEST_F(FileCopyTest, ProgressLinesFollowTheMemoSettings)
{
    put(QStringLiteral("a.txt"), "a");
    put(QStringLiteral("b.txt"), "b");
    const QString noMemo = QStringLiteral(
        "Error : you must assign an exsisting TMemo to memo property,\r"
        "before setting ShowProgressOnMemo = True");

    // Folder form without a memo: every progress line becomes an error text; the copy goes on.
    copier.setMemo(nullptr);
    copyTree(false);
    // Two files give two progress lines, and each becomes this error when there is no memo. The
    // copy still completes.
    EXPECT_EQ(errors, (QStringList{noMemo, noMemo}));
    EXPECT_EQ(readFile(dst + QStringLiteral("b.txt")), "b");

    // Folder form with the lines switched off: nothing in the memo, no errors.
    errors.clear();
    QDir(dst).removeRecursively();
    copier.setMemo(&memo);
    copier.setShowProgressOnMemo(false);
    copyTree(false);
    EXPECT_TRUE(memoLines().isEmpty());
    EXPECT_TRUE(errors.isEmpty());

    // The single-file form writes its line whatever the setting says.
    copier.setSourceFile(src + QStringLiteral("a.txt"));
    copier.setTargetFile(dst + QStringLiteral("single.txt"));
    copier.Execute();
    EXPECT_EQ(memoLines(), QStringList{QStringLiteral("Ok - ") + src + QStringLiteral("a.txt")});
    EXPECT_EQ(readFile(dst + QStringLiteral("single.txt")), "a");
}

TEST_F(FileCopyTest, SingleFileErrorsNameWhatWentWrong)
{
    put(QStringLiteral("a.txt"), "a");
    const QString a = src + QStringLiteral("a.txt");
    const QString missing = src + QStringLiteral("missing.txt");
    const QString noFolder = dst + QStringLiteral("no/such/folder/a.txt");
    const auto failed = [](const QString &s, const QString &t) {
        return QStringLiteral("Execution failed :\r\r") + s + QStringLiteral(" -> ") + t;
    };
    // An empty source or target name gives only its own message. The other failures are followed
    // by the execution-failed text for the two names.
    const struct {
        const char *name;
        QString source;
        QString target;
        QStringList expected;
    } cases[] = {
        {"no source", QString(), a, {QStringLiteral("I can't copy\rSource File name missing")}},
        {"no target", a, QString(), {QStringLiteral("I can't copy\rTarget File name missing")}},
        {"onto itself", a, a,
         {QStringLiteral("Error !!!\rI can't copy ") + a + QStringLiteral(" on itself"), failed(a, a)}},
        {"missing source", missing, dst + QStringLiteral("x"),
         {missing + QStringLiteral(" missing or corrupted or opened for exclusive use"),
          failed(missing, dst + QStringLiteral("x"))}},
        {"target folder missing", a, noFolder,
         {QStringLiteral("Error on creating ") + noFolder, failed(a, noFolder)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        copier.setSourceFile(c.source);
        copier.setTargetFile(c.target);
        copier.Execute();
        EXPECT_EQ(errors, c.expected);
    }
    // Copying a file onto itself is refused and leaves it intact.
    EXPECT_EQ(readFile(a), "a");
}

TEST_F(FileCopyTest, ReportsPercentagesPerBlockReadAndWritten)
{
    using Report = std::pair<int, int>;
    static const struct {
        int size;
        std::vector<Report> reports;
    } cases[] = {
        // 40000 bytes are 2.44 blocks: a step of 40.96 per block, the last partial block and the
        // final empty read each adding a whole step.
        {40000, {{40, 0}, {40, 40}, {81, 40}, {81, 81}, {122, 81}, {122, 122},
                 {163, 122}, {163, 163}, {100, 100}}},
        {16384, {{100, 0}, {100, 100}, {200, 100}, {200, 200}, {100, 100}}},
        // A small file has a large step.
        {1000, {{1638, 0}, {1638, 1638}, {3276, 1638}, {3276, 3276}, {100, 100}}},
        // An empty file has no blocks to count.
        {0, {{100, 100}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // The source is rewritten at each case's size and the old target removed, so no overwrite
        // question arises.
        put(QStringLiteral("f.bin"), QByteArray(c.size, 'x'));
        QFile::remove(dst + QStringLiteral("f.bin"));
        ASSERT_TRUE(QDir().mkpath(dst));
        std::vector<Report> reports;
        // Each report is a (read, written) percentage pair; each block gives a read report and
        // then a write report.
        copier.setOnCopyProgress([&reports](TFileCopyNew *, quint16 read, quint16 written) {
            reports.emplace_back(read, written);
        });
        // CopyOneFile is called directly and returns whether the copy succeeded; the final (100,
        // 100) follows the block reports.
        EXPECT_TRUE(copier.CopyOneFile(src + QStringLiteral("f.bin"), dst + QStringLiteral("f.bin")));
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(QFileInfo(dst + QStringLiteral("f.bin")).size(), c.size);
    }
}

} // namespace
