// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure --store: a data folder's stored measurements as JSON lines and as a CSV of a period,
// and what it says when it cannot read them.
#include "records/SqlCipherStore.h"
#include "records/TableFiles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The same password goes into venulux.conf, where the tool reads it, and into the tables made
// below. The last test rewrites only the conf copy to make the two disagree.
const QByteArray kPassword = "measure-pw-9";

testsupport::ToolRun vxmeasure(const QStringList &args)
{
    return testsupport::runTool(QStringLiteral(VXMEASURE_PATH), args);
}

class VxMeasureStore : public ::testing::Test
{
protected:
    // The conf is written before the tables are made and filled. All of this happens before a test
    // runs the tool, so each test starts from the same six stored measurements.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::writeFile(prog_.folder() + QStringLiteral("venulux.conf"),
                                           "[Database]\nTablePassword=" + kPassword + "\n"));
        records::createEmptyTables(prog_.dataFolder(), kPassword);
        records::SqlCipherStore store({prog_.folder(), prog_.dataFolder(), prog_.dataFolder() + QStringLiteral("pics/")},
                                      kPassword);
        store.open();
        // The name holds a comma and double quotes, so its CSV field must be quoted with the
        // quotes doubled. The second client's name is not ASCII.
        lin_ = store.saveClient({0, QStringLiteral("M-1"), QStringLiteral("Lin, \"Amy\""), {}, {}}).id;
        bo_ = store.saveClient({0, QStringLiteral("M-2"), QStringLiteral("陳 Bo"), {}, {}}).id;
        QImage picture(8, 8, QImage::Format_RGB888);
        picture.fill(Qt::darkRed);
        // Pictures for slots 1 to 3 are stored for every day that gets a measurement below.
        for (const auto &[id, day] : {std::pair{lin_, QDate(2024, 1, 31)}, std::pair{lin_, QDate(2024, 2, 29)},
                                      std::pair{bo_, QDate(2024, 2, 1)}, std::pair{bo_, QDate(2024, 3, 1)}})
            store.storeDayPictures(id, day, {{1, picture}, {2, picture}, {3, picture}});
        const auto keep = [&store](int id, const QDate &day, int slot, bool confirmed, const QByteArray &doc) {
            records::StoredMeasurement m;
            // Comma operators chain the four assignments into one statement.
            m.clientId = id, m.day = day, m.slot = slot, m.confirmed = confirmed;
            m.engineVersion = QStringLiteral("engine 7");
            // Every measurement is stamped 09:30:00.125 UTC on its own day. The tool prints it
            // with milliseconds and a Z, for example 2024-01-31T09:30:00.125Z.
            m.when = QDateTime(day, QTime(9, 30, 0, 125), Qt::UTC);
            m.umPerPixel = 1.5;
            m.document = doc;
            store.storeMeasurement(m);
        };
        // Its engine key differs from the store's engine 7, to show which one wins. Its three
        // findings count as 2 dilated, 1 giant, 0 and 0 in the CSV, and the null mean loop width
        // becomes an empty field.
        const QByteArray measured =
            R"({"measurable":true,"reason":null,"loops":7,"distal_loops":6,"density_per_mm":7.29,)"
            R"("mean_limb_width_um":10.5,"mean_loop_width_um":null,"rotation_deg":-2.25,"fold_line_mm":0.96,)"
            R"("findings":[{"kind":"dilated","x":1,"y":2,"size_um":24.3,"by_hand":true},)"
            R"({"kind":"giant","x":5,"y":6,"size_um":60,"by_hand":false},{"kind":"dilated","x":9,"y":9,"size_um":25,"by_hand":false}],)"
            R"("um_per_pixel":1.5,"marks":{"loops":[{"apex":[10,20],"by_hand":true}]},"engine":"doc's own"})";
        const QByteArray refused =
            // Figures a refusal left behind (the engine's count before its gate) are no figures.
            R"({"measurable":false,"reason":"blurred","loops":4,"distal_loops":null,"density_per_mm":null,)"
            R"("mean_limb_width_um":null,"mean_loop_width_um":null,"rotation_deg":null,"fold_line_mm":null,)"
            R"("findings":[],"um_per_pixel":1.5})";
        // On Jan 31, M-1 has slots 1 and 3 confirmed and slot 2 automatic. Feb 1 and Mar 1 belong
        // to M-2, and Feb 29 holds a refusal, so the period Jan 31 to Feb 29 yields four CSV rows.
        keep(lin_, QDate(2024, 1, 31), 1, true, measured);
        keep(lin_, QDate(2024, 1, 31), 3, true, refused);
        keep(lin_, QDate(2024, 1, 31), 2, false, measured);  // automatic: not in the CSV
        keep(bo_, QDate(2024, 2, 1), 2, true, measured);
        keep(lin_, QDate(2024, 2, 29), 1, true, refused);
        keep(bo_, QDate(2024, 3, 1), 1, true, measured);     // after the period
    }

    QStringList args(const QStringList &more) const
    {
        // Every store run starts with --store and the data folder; callers add the rest.
        return QStringList{QStringLiteral("--store"), prog_.dataFolder()} + more;
    }

    testsupport::ProgramFolder prog_;
    int lin_ = 0, bo_ = 0;
};

} // namespace

// A client's day: one object per measured picture, the document's keys with the store's added
// (its engine and time win over the document's own).
TEST_F(VxMeasureStore, ADaysMeasurementsAreJsonLinesWithTheStoresKeys)
{
    const auto r = vxmeasure(args({QStringLiteral("--client"), QStringLiteral("M-1"), QStringLiteral("--day"),
                                   QStringLiteral("20240131")}));
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // The day gives three lines, including the unconfirmed slot 2, because the JSON lines are not
    // limited to confirmed measurements.
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    QStringList seen;
    for (const QString &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        ASSERT_FALSE(o.isEmpty()) << qPrintable(line);
        EXPECT_EQ(o.value(QStringLiteral("client")).toString(), QStringLiteral("M-1"));
        EXPECT_EQ(o.value(QStringLiteral("day")).toString(), QStringLiteral("2024-01-31"));
        EXPECT_EQ(o.value(QStringLiteral("engine")).toString(), QStringLiteral("engine 7"));
        EXPECT_EQ(o.value(QStringLiteral("when")).toString(), QStringLiteral("2024-01-31T09:30:00.125Z"));
        // Each line becomes slot, confirmed, measurable and whether marks is an object, with the
        // booleans printed as 1 or 0. The refused document has no marks, which gives 3 1 0 0.
        seen << QStringLiteral("%1 %2 %3 %4")
                    .arg(o.value(QStringLiteral("slot")).toInt())
                    .arg(o.value(QStringLiteral("confirmed")).toBool())
                    .arg(o.value(QStringLiteral("measurable")).toBool())
                    .arg(o.value(QStringLiteral("marks")).isObject());
    }
    // slot, confirmed, measurable, marks kept
    EXPECT_EQ(seen, QStringList({"1 1 1 1", "2 0 1 1", "3 1 0 0"}));

    // A day without measurements prints nothing and is no failure.
    const auto none = vxmeasure(args({QStringLiteral("--client"), QStringLiteral("M-2"), QStringLiteral("--day"),
                                      QStringLiteral("20240131")}));
    // M-2 has measurements only on Feb 1 and Mar 1.
    EXPECT_EQ(none.code, 0) << qPrintable(none.err);
    EXPECT_TRUE(none.out.isEmpty()) << qPrintable(none.out);
}

// Every client's confirmed figures of the period, both ends included, one row per picture; a
// refused picture's figures are empty, and a name with a comma and quotes stays one field.
TEST_F(VxMeasureStore, ThePeriodsConfirmedFiguresAreACsvTable)
{
    const auto r = vxmeasure(args({QStringLiteral("--csv"), QStringLiteral("--from"), QStringLiteral("20240131"),
                                   QStringLiteral("--to"), QStringLiteral("20240229")}));
    ASSERT_EQ(r.code, 0) << qPrintable(r.err);
    // Rows come by day, then by slot. The refused rows keep reason and um_per_pixel but leave
    // every figure empty, even though the document holds loops 4.
    const QStringList expected = {
        "client_no,name,day,slot,when,engine,measurable,reason,loops,distal_loops,density_per_mm,"
        "mean_limb_width_um,mean_loop_width_um,rotation_deg,fold_line_mm,findings_dilated,findings_giant,"
        "findings_microhaemorrhage,findings_avascular_gap,um_per_pixel",
        "M-1,\"Lin, \"\"Amy\"\"\",2024-01-31,1,2024-01-31T09:30:00.125Z,engine 7,true,,7,6,7.29,10.5,,-2.25,0.96,2,1,0,0,1.5",
        "M-1,\"Lin, \"\"Amy\"\"\",2024-01-31,3,2024-01-31T09:30:00.125Z,engine 7,false,blurred,,,,,,,,,,,,1.5",
        "M-2,陳 Bo,2024-02-01,2,2024-02-01T09:30:00.125Z,engine 7,true,,7,6,7.29,10.5,,-2.25,0.96,2,1,0,0,1.5",
        "M-1,\"Lin, \"\"Amy\"\"\",2024-02-29,1,2024-02-29T09:30:00.125Z,engine 7,false,blurred,,,,,,,,,,,,1.5",
    };
    EXPECT_EQ(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected) << qPrintable(r.out);
}

// What it cannot do it says, with the tools' exit statuses: 2 for wrong usage, 1 for a failure.
TEST_F(VxMeasureStore, WrongPasswordMissingFolderAndBadDatesAreToldClearly)
{
    const QString day[] = {QStringLiteral("--client"), QStringLiteral("M-1"), QStringLiteral("--day"),
                           QStringLiteral("20240131")};
    // dayArgs has no --store, so the case built on it alone covers a day without a store, and the
    // missing-folder case adds its own --store.
    const QStringList dayArgs(std::begin(day), std::end(day));
    const struct {
        const char *name;
        QStringList args;
        int code;
        const char *says;
    } cases[] = {
        {"missing folder", QStringList{"--store", prog_.folder() + "nowhere"} + dayArgs, 1, "there is no data folder"},
        {"bad day", args({"--client", "M-1", "--day", "20240230"}), 2, "\"20240230\" is not a day"},
        {"bad period", args({"--csv", "--from", "2024-01-01", "--to", "20240131"}), 2, "is not a day"},
        {"period backwards", args({"--csv", "--from", "20240301", "--to", "20240131"}), 2, "lies after"},
        {"no day", args({"--client", "M-1"}), 2, "--store needs either --client and --day"},
        {"csv and day", args({"--csv", "--from", "20240101", "--to", "20240131", "--day", "20240131"}), 2, "Usage:"},
        {"store and pictures", args({"--client", "M-1", "--day", "20240131", "a.jpg"}), 2, "no pictures"},
        {"day without store", {"--client", "M-1", "--day", "20240131"}, 2, "--client goes with --store"},
        {"unknown client", args({"--client", "M-9", "--day", "20240131"}), 1, "no client has the number M-9"},
    };
    // Exit 2 marks usage the tool rejects, such as Feb 30, a dashed date or a period that runs
    // backwards. Exit 1 marks a run that failed on the data. No case prints anything to stdout.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = vxmeasure(c.args);
        EXPECT_EQ(r.code, c.code) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    }

    // Another installation's password: the tables do not open, and the password is not shown.
    ASSERT_TRUE(testsupport::writeFile(prog_.folder() + QStringLiteral("venulux.conf"),
                                       "[Database]\nTablePassword=not-this-one\n"));
    // With the conf now holding another password, the same day query cannot open the tables. The
    // message names the cause but must not echo the configured password.
    const auto r = vxmeasure(args(dayArgs));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("cannot open the tables"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String("wrong table password"))) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains(QLatin1String("not-this-one"))) << qPrintable(r.err);
}
