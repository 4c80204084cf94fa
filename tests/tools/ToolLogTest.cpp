// SPDX-License-Identifier: GPL-2.0-or-later
// The tools' log with every category on: where a table password came from, never the password.
#include "tests/support/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What one logged tool run leaves behind: its exit status and everything it printed, kept as bytes
// so a password can be searched for directly.
struct ToolRun {
    int code;
    QByteArray output; // stdout and stderr, where the log goes
};

ToolRun runLogged(const QString &program, const QStringList &args)
{
    // kAllLogging turns every log category on, so any line that could carry a password is printed
    // and the checks below get to see it.
    const testsupport::ToolRun run =
        testsupport::runTool(program, args, 60000, testsupport::kAllLogging);
    // stdout and stderr are joined before the UTF-8 conversion, so a password printed on either
    // stream is found.
    return {run.code, (run.out + run.err).toUtf8()};
}

TEST(ToolLog, PasswordFilesAreNamedButTheirPasswordsNeverLogged)
{
    QTemporaryDir dir;
    const QString data = dir.path() + "/data";
    const QString backup = dir.path() + "/tables.backup";
    const QString oldFile = dir.path() + "/old.pw";
    const QString newFile = dir.path() + "/new.pw";
    const QByteArray oldPassword = "Kx7-wombat-Q2";
    const QByteArray newPassword = "Zr9-heron-T4";
    ASSERT_TRUE(testsupport::writePasswordFile(oldFile, oldPassword + "\n"));
    ASSERT_TRUE(testsupport::writePasswordFile(newFile, newPassword + "\n"));

    const struct {
        const char *program;
        QStringList args;
        bool readsPasswordFile;
    } steps[] = {
        {VXTABLES_PATH, {"--password-file", oldFile, data}, true},
        {VXBACKUP_PATH, {"--password-file", oldFile, "backup", data, backup}, true},
        {VXBACKUP_PATH, {"--password-file", oldFile, "restore", backup, dir.path() + "/back"}, true},
        {VXTABLES_PATH, {"rekey", "--password-file", oldFile, "--new-password-file", newFile, data},
         true},
    };
    // The steps run in order on one folder: the backup reads the tables the first step made, the
    // restore reads that backup, and the rekey moves the tables to the new password. ASSERT_EQ
    // stops at the first failing step because the later ones depend on it.
    for (const auto &step : steps) {
        const ToolRun run = runLogged(QString::fromLatin1(step.program), step.args);
        const std::string trace = step.args.join(' ').toStdString() + "\n" + run.output.toStdString();
        ASSERT_EQ(run.code, 0) << trace;
        if (step.readsPasswordFile) {
            EXPECT_TRUE(run.output.contains("venulux.tools: table password read from")) << trace;
        }
        for (const QByteArray &password : {oldPassword, newPassword}) {
            EXPECT_FALSE(run.output.contains(password)) << trace;
            // toHex gives lower-case digits and the output is lowered first, so a password dumped
            // as hex in either letter case is caught too.
            EXPECT_FALSE(run.output.toLower().contains(password.toHex())) << trace;
        }
    }
}

// A tool's stderr carries its warnings and failures; what it did along the way (here: why a
// picture was refused, which the JSON already says) appears only when asked for.
TEST(ToolLog, InformationStaysOffStderrUnlessAskedFor)
{
    QTemporaryDir dir;
    const QString blank = dir.filePath("blank.png");
    // A picture of one flat colour has nothing to measure, so vxmeasure refuses it and has a
    // reason it could log.
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(QColor(225, 175, 160));
    ASSERT_TRUE(picture.save(blank));

    const testsupport::ToolRun quiet = testsupport::runTool(QStringLiteral(VXMEASURE_PATH), {blank});
    EXPECT_EQ(quiet.code, 0) << quiet.err.toStdString();
    EXPECT_TRUE(quiet.out.contains("\"measurable\":false"));
    // Without kAllLogging, no line of any venulux category reaches stderr, even though a refusal
    // happened.
    EXPECT_FALSE(quiet.err.contains("venulux.")) << quiet.err.toStdString();

    const testsupport::ToolRun asked =
        testsupport::runTool(QStringLiteral(VXMEASURE_PATH), {blank}, 60000, testsupport::kAllLogging);
    EXPECT_TRUE(asked.err.contains("venulux.analysis")) << asked.err.toStdString();
}

} // namespace
