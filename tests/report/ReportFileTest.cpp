// SPDX-License-Identifier: GPL-2.0-or-later
// The report file on disk: it carries client data, so only the operator may read it.
#include "report/ClientReport.h"
#include "texts/uTavo_const.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// The usual umask of a desktop session, put back afterwards.
class SessionUmask
{
public:
    SessionUmask() : old_(::umask(022)) {}
    ~SessionUmask() { ::umask(old_); }

private:
    mode_t old_;
};

} // namespace

TEST(ReportFile, IsTheOperatorsAloneWhetherNewOrReplacingAReadableOne)
{
    SetTextsEnglish();
    SessionUmask umask;
    report::ReportContent content;
    content.stationTitle = QStringLiteral("Station");
    content.client.number = QStringLiteral("M-1");
    content.day.day = QDate(2024, 1, 31);
    content.umPerPixel = 1.5;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    static const struct {
        const char *name;
        bool existsBefore; // as a file anyone may read
    } cases[] = {{"new.pdf", false}, {"replaced.pdf", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        if (c.existsBefore) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an older report");
            old.close();
            ASSERT_EQ(modeOf(path), mode_t(0644));
        }
        report::writeReportFile(content, path);
        EXPECT_EQ(modeOf(path), mode_t(0600));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.read(5) == "%PDF-");
    }
}
