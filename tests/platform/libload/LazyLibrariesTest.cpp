// SPDX-License-Identifier: GPL-2.0-or-later
// Call stubs: a group is loaded by its first call, whose arguments reach the library unchanged.
#include "platform/libload/LazyGroup.h"
#include "platform/libload/LazyLibraries.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
#include <libpq-fe.h>
}

#include <fstream>
#include <functional>
#include <string>

namespace {

using lazyload::Group;

bool mapped(const std::string &library)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

// In the order of their dependencies: a group may bring another's libraries along, never its
// flag. Each call is a function's first call in the process: it goes through the resolver, with
// integer, floating-point and structure arguments in registers.
const struct {
    const char *name;
    Group group;
    const char *library;
    std::function<void()> firstCall;
} cases[] = {
    {"server", Group::Server, "libpq",
     [] {
         EXPECT_GE(PQlibVersion(), 100000);
         size_t length = 0;
         unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>("\\x4142"), &length);
         ASSERT_NE(bytes, nullptr);
         EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), length), "AB");
         PQfreemem(bytes);
     }},
    {"measure", Group::Measure, "libopencv_core",
     [] {
         const cv::Mat pixels(2, 3, CV_8U, cv::Scalar(3));
         cv::Mat scaled;
         pixels.convertTo(scaled, CV_64F, 2.5, 0.25);
         EXPECT_DOUBLE_EQ(scaled.at<double>(1, 2), 7.75);
         EXPECT_DOUBLE_EQ(cv::norm(scaled, cv::NORM_L1), 6 * 7.75);
     }},
    {"clips", Group::Clips, "libavutil",
     [] {
         const AVRational q = av_d2q(0.75, 100);
         EXPECT_EQ(q.num, 3);
         EXPECT_EQ(q.den, 4);
         EXPECT_EQ(av_rescale_q(10, AVRational{1, 2}, AVRational{1, 10}), 50);
     }},
};

TEST(LazyLibraries, AGroupIsLoadedByItsFirstCallOnly)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(lazyload::isLinkedLazily(c.group));
        EXPECT_FALSE(lazyload::isLoaded(c.group));
        EXPECT_FALSE(mapped(c.library));
        c.firstCall();
        EXPECT_TRUE(lazyload::isLoaded(c.group));
        EXPECT_TRUE(mapped(c.library));
        // Now through the filled slot.
        c.firstCall();
    }
}

TEST(LazyLibraries, EnsureLoadedLoadsWithoutACall)
{
    QString why;
    EXPECT_TRUE(lazyload::ensureLoaded(Group::Clips, &why)) << why.toStdString();
    EXPECT_TRUE(lazyload::isLoaded(Group::Clips));
    EXPECT_TRUE(mapped("libavformat"));
}

// A group whose library is not installed.
const char *const absentLibraries[] = {"libvenulux-absent.so.9", nullptr};
const char *const absentSymbols[] = {"vx_absent"};
void *absentSlots[] = {nullptr};
LazyGroup absentGroup{"absent", absentLibraries, absentSymbols, absentSlots, 1};

TEST(LazyLibraries, AMissingLibraryIsNamed)
{
    QString why;
    EXPECT_FALSE(lazyload::loadGroup(absentGroup, &why));
    EXPECT_TRUE(why.contains(QLatin1String("libvenulux-absent.so.9"))) << why.toStdString();
}

TEST(LazyLibrariesDeathTest, AStubWithoutItsLibrarySaysWhichAndEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(lazyload_resolve(&absentGroup, 0),
                 "Venulux: Cannot load the absent libraries: libvenulux-absent.so.9");
}

} // namespace
