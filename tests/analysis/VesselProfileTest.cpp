// SPDX-License-Identifier: GPL-2.0-or-later
// Vessel widths from the profile model, on pictures drawn here with a known truth: bars and
// hairpins of known width at any angle, blurred, noisy and JPEG-compressed.
#include "analysis/VesselProfile.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

using namespace analysis;

namespace {

constexpr double kBackground = 175;
constexpr double kPi = 3.14159265358979;

// A vessel drawn into the picture: its centre line (picture pixels), width and absorption.
struct Drawn {
    std::vector<cv::Point2f> line;
    double width = 0;
    double absorption = 0;
};

struct Conditions {
    double blur = 0;
    double noise = 4;
    int jpegQuality = 85;
};

// The relative absorption map of a picture with the given vessels, as a camera would give it:
// each pixel the mean over its area, then the lens blur, the sensor noise, 8 bits and JPEG.
cv::Mat drawPicture(const std::vector<Drawn> &vessels, const Conditions &c, unsigned seed)
{
    constexpr int kFine = 4;  // subpixels per pixel and axis
    cv::Mat transmission(480, 640, CV_64F, cv::Scalar(1.0));
    for (const Drawn &v : vessels) {
        cv::Rect box = cv::boundingRect(v.line);
        const int margin = int(v.width) + 4;
        box = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin) &
              cv::Rect(0, 0, 640, 480);
        cv::Mat line(box.height * kFine, box.width * kFine, CV_8U, cv::Scalar(255));
        std::vector<cv::Point> fine;
        for (const cv::Point2f &p : v.line)
            fine.emplace_back(int(std::lround(((p.x - box.x) + 0.5) * kFine - 0.5)),
                              int(std::lround(((p.y - box.y) + 0.5) * kFine - 0.5)));
        cv::polylines(line, fine, false, cv::Scalar(0), 1, cv::LINE_8);
        cv::Mat dist;
        cv::distanceTransform(line, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        // Each subpixel covered by the share of it within w/2 of the line, so that the band is
        // w wide and not a subpixel more or less.
        cv::Mat cover;
        dist.convertTo(cover, CV_64F, -1.0, v.width * kFine / 2.0 + 0.5);
        cover = cv::min(cv::max(cover, 0.0), 1.0);
        cv::resize(cover, cover, box.size(), 0, 0, cv::INTER_AREA);
        cv::Mat roi = transmission(box);
        roi = roi.mul(1.0 - v.absorption * cover);
    }
    cv::Mat green = transmission * kBackground;
    if (c.blur > 0)
        cv::GaussianBlur(green, green, cv::Size(0, 0), c.blur, c.blur, cv::BORDER_REPLICATE);
    cv::Mat noise(green.size(), CV_64F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, c.noise);
    green += noise;
    cv::Mat bytes;
    green.convertTo(bytes, CV_8U);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", bytes, jpeg, {cv::IMWRITE_JPEG_QUALITY, c.jpegQuality});
    cv::Mat decoded = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
    cv::Mat absorption;
    decoded.convertTo(absorption, CV_32F, -1.0 / kBackground, 1.0);
    return absorption;
}

// A gently bent course: start point, direction and curvature (1/px).
struct Course {
    cv::Point2d start;
    double angle = 0;
    double curvature = 0;
    cv::Point2d at(double u) const
    {
        if (std::abs(curvature) < 1e-9)
            return start + u * cv::Point2d(std::cos(angle), std::sin(angle));
        const double r = 1 / curvature;
        return start + r * cv::Point2d(std::sin(angle + u * curvature) - std::sin(angle),
                                       -std::cos(angle + u * curvature) + std::cos(angle));
    }
    cv::Point2d normal(double u) const
    {
        const double a = angle + u * curvature;
        return {-std::sin(a), std::cos(a)};
    }
};

// What the measurer is given for a limb: the centre line a tracer would give, off by up to a
// pixel in a slow wave, points every 2 px.
std::vector<cv::Point2f> tracedLimb(const Course &c, double across, double from, double to)
{
    std::vector<cv::Point2f> out;
    for (double u = from; u <= to; u += 2) {
        const double wobble = 0.8 * std::sin(u / 11);
        const cv::Point2d p = c.at(u) + (across + wobble) * c.normal(u);
        out.emplace_back(float(p.x), float(p.y));
    }
    return out;
}

// A hairpin: two limbs of width w, centres d apart, joined by a half circle at u = length.
struct Hairpin {
    Course course;
    double length = 80, width = 4, distance = 8, absorption = 0.3;
    Drawn drawn() const
    {
        Drawn d{{}, width, absorption};
        for (double u = 0; u <= length; u += 0.5) {
            const cv::Point2d p = course.at(u) - 0.5 * distance * course.normal(u);
            d.line.emplace_back(float(p.x), float(p.y));
        }
        const cv::Point2d end = course.at(length);
        const cv::Point2d t = course.at(length + 1) - end;
        for (double a = -90; a <= 90; a += 3) {
            const double r = a * kPi / 180;
            const cv::Point2d p = end + 0.5 * distance * (std::cos(r) * t + std::sin(r) * course.normal(length));
            d.line.emplace_back(float(p.x), float(p.y));
        }
        for (double u = length; u >= 0; u -= 0.5) {
            const cv::Point2d p = course.at(u) + 0.5 * distance * course.normal(u);
            d.line.emplace_back(float(p.x), float(p.y));
        }
        return d;
    }
    std::vector<cv::Point2f> limb(int side) const
    {
        return tracedLimb(course, (side == 0 ? -0.5 : 0.5) * distance, 10, length - 4);
    }
    double outer() const { return distance + width; }
};

struct Bar {
    Course course;
    double length = 100, width = 4, absorption = 0.3;
    Drawn drawn() const
    {
        Drawn d{{}, width, absorption};
        for (double u = 0; u <= length; u += 0.5) {
            const cv::Point2d p = course.at(u);
            d.line.emplace_back(float(p.x), float(p.y));
        }
        return d;
    }
    std::vector<cv::Point2f> limb() const { return tracedLimb(course, 0, 8, length - 8); }
};

const double kWidths[] = {4, 6, 8, 12};
const double kBlurs[] = {0, 0.8, 1.6, 2.0};

// A picture as a capillary field gives it: in a 4 x 2 grid, a hairpin of each width in the top
// row and a lone limb of each width below, at random angles, bends, gaps and absorptions.
struct Scene {
    std::vector<Hairpin> hairpins;
    std::vector<Bar> bars;
    Conditions conditions;

    static Scene random(std::mt19937 &rng, double blur)
    {
        std::uniform_real_distribution<double> unit(0, 1);
        Scene s;
        s.conditions.blur = blur;
        s.conditions.noise = 2 + 4 * unit(rng);
        s.conditions.jpegQuality = 70 + int(26 * unit(rng));
        for (int i = 0; i < 4; ++i) {
            const double w = kWidths[i];
            const cv::Point2d cell(80 + 160 * i, 120);
            Hairpin h;
            h.width = w;
            h.distance = w * (2 + 2 * unit(rng));  // 1 to 3 limb widths apart, edge to edge
            h.absorption = 0.1 + 0.4 * unit(rng);
            h.course.angle = kPi * unit(rng);
            h.course.curvature = (unit(rng) < 0.5 ? 0 : 1) * (unit(rng) < 0.5 ? -1 : 1) / 150.0;
            h.length = 80;
            const cv::Point2d dir(std::cos(h.course.angle), std::sin(h.course.angle));
            h.course.start = cell - 0.5 * h.length * dir;
            s.hairpins.push_back(h);

            Bar b;
            b.width = w;
            b.absorption = 0.1 + 0.4 * unit(rng);
            b.course.angle = kPi * unit(rng);
            b.course.curvature = (unit(rng) < 0.5 ? 0 : 1) * (unit(rng) < 0.5 ? -1 : 1) / 120.0;
            b.length = 100;
            b.course.start = cv::Point2d(80 + 160 * i, 360) -
                             0.5 * b.length * cv::Point2d(std::cos(b.course.angle), std::sin(b.course.angle));
            s.bars.push_back(b);
        }
        return s;
    }

    cv::Mat draw(unsigned seed) const
    {
        std::vector<Drawn> d;
        for (const Hairpin &h : hairpins)
            d.push_back(h.drawn());
        for (const Bar &b : bars)
            d.push_back(b.drawn());
        return drawPicture(d, conditions, seed);
    }
};

struct Measured {
    BlurEstimate blur;
    std::vector<LoopResult> loops;   // per hairpin
    std::vector<WidthResult> bars;   // per bar
    double seconds = 0;
    int limbs = 0;
};

// The whole chain as the engine runs it: sample every limb and loop, one blur for the picture,
// then every width with it.
Measured measure(const Scene &scene, const cv::Mat &map)
{
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    std::vector<CrossProfile> profiles;
    for (const Hairpin &h : scene.hairpins)
        profiles.push_back(sampleLoopProfile(map, h.limb(0), h.limb(1)));
    for (const Bar &b : scene.bars)
        profiles.push_back(sampleLimbProfile(map, b.limb()));
    m.blur = estimateBlur(profiles);
    for (size_t i = 0; i < scene.hairpins.size(); ++i)
        m.loops.push_back(measureLoop(profiles[i], m.blur));
    for (size_t i = 0; i < scene.bars.size(); ++i)
        m.bars.push_back(measureLimb(profiles[scene.hairpins.size() + i], m.blur));
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.limbs = int(2 * scene.hairpins.size() + scene.bars.size());
    return m;
}

struct Cell {
    int count = 0, undetermined = 0, outside = 0;
    double sumError = 0, worst = 0;
    void add(const WidthResult &r, double truth)
    {
        ++count;
        if (!r.determined) {
            ++undetermined;
            return;
        }
        const double e = r.width_px / truth - 1;
        sumError += e;
        if (std::abs(e) > std::abs(worst))
            worst = e;
        if (std::abs(e) > kWidthTolerance)
            ++outside;
    }
    int determined() const { return count - undetermined; }
};

} // namespace

// The goal: every limb width within 10 % or marked undetermined, for widths 4-12 px and blur
// 0-2 px; few undetermined up to a blur of 1.6 px; the loops' outer widths within 10 % too.
// Prints the accuracy table.
TEST(VesselProfile, WidthsWithinTenPercentUnderBlurNoiseAndJpeg)
{
    constexpr int kPictures = 12;  // per blur
    Cell limbs[4][4], loops[4][4];
    double seconds = 0;
    int measuredLimbs = 0;
    std::printf("blur    estimated s (mean +- its own uncertainty)\n");
    for (int si = 0; si < 4; ++si) {
        std::mt19937 rng(1000 + si);
        double sumS = 0, sumU = 0;
        for (int p = 0; p < kPictures; ++p) {
            const Scene scene = Scene::random(rng, kBlurs[si]);
            const Measured m = measure(scene, scene.draw(unsigned(77 * p + si)));
            seconds += m.seconds;
            measuredLimbs += m.limbs;
            sumS += m.blur.sigma_px;
            sumU += m.blur.uncertainty_px;
            for (int i = 0; i < 4; ++i) {
                const Hairpin &h = scene.hairpins[i];
                limbs[i][si].add(m.loops[i].limb[0], h.width);
                limbs[i][si].add(m.loops[i].limb[1], h.width);
                limbs[i][si].add(m.bars[i], scene.bars[i].width);
                WidthResult outer;
                outer.width_px = m.loops[i].outer_px;
                outer.determined = m.loops[i].loopWidth_px.has_value();
                loops[i][si].add(outer, h.outer());
            }
        }
        std::printf("%4.1f    %.2f +- %.2f px\n", kBlurs[si], sumS / kPictures, sumU / kPictures);
    }
    std::printf("\n%-6s %-5s | %-34s | %-34s\n", "w px", "s px", "limb width: mean err, worst, undet.",
                "loop outer width: mean, worst, undet.");
    for (int wi = 0; wi < 4; ++wi)
        for (int si = 0; si < 4; ++si) {
            const Cell &l = limbs[wi][si], &o = loops[wi][si];
            std::printf("%-6.0f %-5.1f | %+6.1f %% %+6.1f %% %3d/%-3d %6s | %+6.1f %% %+6.1f %% %3d/%-3d\n",
                        kWidths[wi], kBlurs[si], 100 * l.sumError / std::max(1, l.determined()),
                        100 * l.worst, l.undetermined, l.count, "", 100 * o.sumError / std::max(1, o.determined()),
                        100 * o.worst, o.undetermined, o.count);
            EXPECT_EQ(l.outside, 0) << "w " << kWidths[wi] << " s " << kBlurs[si];
            EXPECT_EQ(o.outside, 0) << "outer, w " << kWidths[wi] << " s " << kBlurs[si];
            if (kBlurs[si] <= 1.6) {
                EXPECT_LE(l.undetermined, l.count / 10) << "w " << kWidths[wi] << " s " << kBlurs[si];
                EXPECT_LE(o.undetermined, o.count / 5) << "outer, w " << kWidths[wi] << " s " << kBlurs[si];
            }
        }
    std::printf("\ntime: %.3f ms per limb (%d limbs, sampling, blur and widths)\n",
                1000 * seconds / measuredLimbs, measuredLimbs);
}

// The same vessels at s = 0 and s = 2 (the same noise): each width that both give agrees within
// 10 %, where a half-maximum width would grow by half for the narrow ones.
TEST(VesselProfile, WidthDoesNotMoveWithFocus)
{
    std::mt19937 rng(42);
    int compared = 0;
    for (int p = 0; p < 6; ++p) {
        Scene sharp = Scene::random(rng, 0);
        Scene blurred = sharp;
        blurred.conditions.blur = 2.0;
        const Measured a = measure(sharp, sharp.draw(unsigned(p)));
        const Measured b = measure(blurred, blurred.draw(unsigned(p)));
        EXPECT_LT(a.blur.sigma_px, b.blur.sigma_px - 1.0);
        auto compare = [&](const WidthResult &x, const WidthResult &y, double truth) {
            if (!x.determined || !y.determined)
                return;
            ++compared;
            EXPECT_NEAR(y.width_px / x.width_px, 1.0, kWidthTolerance) << "truth " << truth;
        };
        for (int i = 0; i < 4; ++i) {
            compare(a.loops[i].limb[0], b.loops[i].limb[0], sharp.hairpins[i].width);
            compare(a.loops[i].limb[1], b.loops[i].limb[1], sharp.hairpins[i].width);
            compare(a.bars[i], b.bars[i], sharp.bars[i].width);
        }
    }
    EXPECT_GE(compared, 6 * 12 / 2);
}
