// SPDX-License-Identifier: GPL-2.0-or-later
// The cross profile of a vessel seen through a blurred lens: a box convolved with a Gaussian.
#include "analysis/BlurredBox.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace analysis {
namespace {

// Profile of a box of width r (sigma 1) at x, relative to nothing: Phi(x + r/2) - Phi(x - r/2).
double profile(double r, double x)
{
    const double k = 1.0 / std::sqrt(2.0);
    return 0.5 * (std::erf((x + r / 2) * k) - std::erf((x - r / 2) * k));
}

// Full width (sigma 1) where the profile falls to `fraction` of its peak.
double widthAt(double r, double fraction)
{
    const double level = fraction * profile(r, 0);
    double lo = 0, hi = r / 2 + 10;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (profile(r, mid) > level ? lo : hi) = mid;
    }
    return 2 * lo;
}

constexpr int kSteps = 801;
constexpr double kMaxRatio = 40;  // box widths up to 40 sigma; beyond, the blur hardly shows

struct Table {
    std::array<double, kSteps> r{}, g50{}, g25{};
    Table()
    {
        for (int i = 0; i < kSteps; ++i) {
            r[std::size_t(i)] = kMaxRatio * i / (kSteps - 1);
            g50[std::size_t(i)] = widthAt(r[std::size_t(i)], 0.5);
            g25[std::size_t(i)] = widthAt(r[std::size_t(i)], 0.25);
        }
    }
};

const Table &table()
{
    static const Table t;
    return t;
}

} // namespace

bool solveBoxAndBlur(double w50, double w25, double &width, double &sigma)
{
    if (!(w50 > 0) || !(w25 >= w50))
        return false;
    const Table &t = table();
    // w25 / w50 falls from a Gaussian's sqrt(2) toward 1 as the box grows.
    const double q = w25 / w50;
    if (q > t.g25[0] / t.g50[0])
        return false;
    std::size_t i = 1;
    while (i < kSteps && t.g25[i] / t.g50[i] > q)
        ++i;
    if (i >= kSteps) {
        // Sharper than the table resolves: the blur is negligible against the box.
        width = w50;
        sigma = 0;
        return true;
    }
    const double qa = t.g25[i - 1] / t.g50[i - 1], qb = t.g25[i] / t.g50[i];
    const double f = qa > qb ? (qa - q) / (qa - qb) : 0.0;
    const double g50 = t.g50[i - 1] + f * (t.g50[i] - t.g50[i - 1]);
    const double r = t.r[i - 1] + f * (t.r[i] - t.r[i - 1]);
    sigma = w50 / g50;
    width = r * sigma;
    return true;
}

double boxWidthFromHalfWidth(double w50, double sigma)
{
    if (!(w50 > 0))
        return 0;
    if (!(sigma > 0))
        return w50;
    const Table &t = table();
    const double g = w50 / sigma;
    if (g <= t.g50[0])
        return 0;
    if (g >= t.g50[kSteps - 1])
        return w50;  // a box far wider than the blur: its half width is the box
    const auto it = std::lower_bound(t.g50.begin(), t.g50.end(), g);
    const std::size_t i = std::size_t(it - t.g50.begin());
    const double f = (g - t.g50[i - 1]) / (t.g50[i] - t.g50[i - 1]);
    return (t.r[i - 1] + f * (t.r[i] - t.r[i - 1])) * sigma;
}

} // namespace analysis
