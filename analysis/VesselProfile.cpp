// SPDX-License-Identifier: GPL-2.0-or-later
#include "analysis/VesselProfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace analysis {

namespace {

constexpr double kInvSqrt2 = 0.70710678118654752;
constexpr double kInvSqrt2Pi = 0.39894228040143268;
constexpr double kMinBlur = 0.15;  // below this the model is a box to the sampling anyway
constexpr double kMaxBlur = 8.0;
constexpr double kMinWidth = 0.3;
constexpr int kMinRows = 12;
// Two limbs less than this far apart (edge to edge) are not told apart.
constexpr double kMinGap_px = 0.5;

double sq(double v) { return v * v; }

// ---- geometry -------------------------------------------------------------------------------

// Points every `step` pixels along the polyline.
std::vector<cv::Point2d> resample(const std::vector<cv::Point2f> &line, double step)
{
    std::vector<cv::Point2d> out;
    if (line.size() < 2)
        return out;
    double length = 0;
    for (size_t i = 1; i < line.size(); ++i)
        length += cv::norm(line[i] - line[i - 1]);
    if (length < step)
        return out;
    const int n = int(length / step) + 1;
    size_t seg = 1;
    double segStart = 0;
    double segLen = cv::norm(line[1] - line[0]);
    for (int i = 0; i < n; ++i) {
        const double at = i * step;
        while (at > segStart + segLen && seg + 1 < line.size()) {
            segStart += segLen;
            ++seg;
            segLen = cv::norm(line[seg] - line[seg - 1]);
        }
        const double t = segLen > 0 ? std::clamp((at - segStart) / segLen, 0.0, 1.0) : 0.0;
        const cv::Point2d a = line[seg - 1], b = line[seg];
        out.push_back(a + (b - a) * t);
    }
    return out;
}

// Unit normals of a resampled line; the direction is taken over a few pixels so that the
// steps of a line traced on pixels do not turn the rows.
std::vector<cv::Point2d> normalsOf(const std::vector<cv::Point2d> &pts)
{
    const int n = int(pts.size());
    std::vector<cv::Point2d> normals(n);
    for (int i = 0; i < n; ++i) {
        const cv::Point2d d = pts[std::min(i + 3, n - 1)] - pts[std::max(i - 3, 0)];
        const double len = std::max(cv::norm(d), 1e-9);
        normals[i] = {-d.y / len, d.x / len};
    }
    return normals;
}

// Bilinear sample; NaN outside the picture.
double bilinear(const cv::Mat &map, double x, double y)
{
    if (!(x >= 0 && y >= 0 && x <= map.cols - 1 && y <= map.rows - 1))
        return std::nan("");
    const int x0 = std::min(int(x), map.cols - 2), y0 = std::min(int(y), map.rows - 2);
    const double fx = x - x0, fy = y - y0;
    const float *r0 = map.ptr<float>(y0), *r1 = map.ptr<float>(y0 + 1);
    return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    auto mid = v.begin() + v.size() / 2;
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Median over a running window, then mean over a smaller one: follows the slow drift of the
// vessel off the given line, not the noise of one row.
std::vector<double> smoothAlong(const std::vector<double> &v, const std::vector<char> &valid, int medHalf,
                                int meanHalf)
{
    const int n = int(v.size());
    std::vector<double> med(n, 0), out(n, 0);
    for (int i = 0; i < n; ++i) {
        std::vector<double> w;
        for (int k = std::max(0, i - medHalf); k <= std::min(n - 1, i + medHalf); ++k)
            if (valid[k])
                w.push_back(v[k]);
        med[i] = median(w);
    }
    for (int i = 0; i < n; ++i) {
        double s = 0;
        int c = 0;
        for (int k = std::max(0, i - meanHalf); k <= std::min(n - 1, i + meanHalf); ++k) {
            s += med[k];
            ++c;
        }
        out[i] = s / c;
    }
    return out;
}

struct HalfMax {
    bool ok = false;
    double left = 0, right = 0;
};

// The half-maximum crossings around the highest sample within [lo, hi).
HalfMax halfMaxAround(const std::vector<double> &s, const std::vector<double> &x, double base, int lo, int hi)
{
    HalfMax h;
    if (hi - lo < 3)
        return h;
    int top = lo;
    for (int j = lo; j < hi; ++j)
        if (s[j] > s[top])
            top = j;
    const double half = base + 0.5 * (s[top] - base);
    if (s[top] <= base)
        return h;
    int l = top, r = top;
    while (l > 0 && s[l - 1] >= half)
        --l;
    while (r + 1 < int(s.size()) && s[r + 1] >= half)
        ++r;
    if (l == 0 || r + 1 == int(s.size()))
        return h;
    h.left = x[l - 1] + (half - s[l - 1]) / (s[l] - s[l - 1]) * (x[l] - x[l - 1]);
    h.right = x[r] + (s[r] - half) / (s[r] - s[r + 1]) * (x[r + 1] - x[r]);
    h.ok = true;
    return h;
}

// ---- sampling -------------------------------------------------------------------------------

struct Rows {
    int n = 0, m = 0;
    std::vector<double> v;  // n rows of m samples
    std::vector<char> valid;
    double *row(int i) { return v.data() + size_t(i) * m; }
    const double *row(int i) const { return v.data() + size_t(i) * m; }
};

Rows sampleRows(const cv::Mat &map, const std::vector<cv::Point2d> &centres,
                const std::vector<cv::Point2d> &normals, const std::vector<double> &x,
                const std::vector<double> &shift)
{
    Rows r;
    r.n = int(centres.size());
    r.m = int(x.size());
    r.v.assign(size_t(r.n) * r.m, 0);
    r.valid.assign(r.n, 1);
    for (int i = 0; i < r.n; ++i) {
        double *row = r.row(i);
        for (int j = 0; j < r.m; ++j) {
            const double t = x[j] + shift[i];
            row[j] = bilinear(map, centres[i].x + normals[i].x * t, centres[i].y + normals[i].y * t);
            if (std::isnan(row[j]))
                r.valid[i] = 0;
        }
    }
    return r;
}

// Mean of the valid rows within +-half of row i.
std::vector<double> localMean(const Rows &r, int i, int half)
{
    std::vector<double> s(r.m, 0);
    int c = 0;
    for (int k = std::max(0, i - half); k <= std::min(r.n - 1, i + half); ++k) {
        if (!r.valid[k])
            continue;
        const double *row = r.row(k);
        for (int j = 0; j < r.m; ++j)
            s[j] += row[j];
        ++c;
    }
    if (c > 0)
        for (double &v : s)
            v /= c;
    return s;
}

double edgeBase(const std::vector<double> &s, const std::vector<double> &x, double halfWindow)
{
    std::vector<double> outer;
    for (size_t j = 0; j < s.size(); ++j)
        if (std::abs(x[j]) > halfWindow - 3)
            outer.push_back(s[j]);
    return median(outer);
}

// Where the vessel of a row (smoothed along the limb) sits across it: the middle of its
// half-maximum span for one limb, the absorption's centroid for a pair.
bool rowCentre(const std::vector<double> &s, const std::vector<double> &x, double halfWindow, int boxes,
               double &centre, double &span)
{
    const double base = edgeBase(s, x, halfWindow);
    if (boxes == 1) {
        int lo = 0, hi = int(s.size());
        while (lo < hi && x[lo] < -halfWindow / 2)
            ++lo;
        while (hi > lo && x[hi - 1] > halfWindow / 2)
            --hi;
        const HalfMax h = halfMaxAround(s, x, base, lo, hi);
        if (!h.ok)
            return false;
        centre = 0.5 * (h.left + h.right);
        span = h.right - h.left;
        return true;
    }
    double sw = 0, swx = 0, top = 0;
    for (size_t j = 0; j < s.size(); ++j) {
        if (std::abs(x[j]) > halfWindow - 3)
            continue;
        const double w = std::max(0.0, s[j] - base);
        sw += w;
        swx += w * x[j];
        top = std::max(top, s[j] - base);
    }
    if (sw <= 0 || top <= 0)
        return false;
    centre = swx / sw;
    span = sw / top;
    return true;
}

// Leaves out rows whose outer samples (beyond the vessel) stand above those of most rows:
// a neighbouring vessel has come into the window there.
void dropNeighbourRows(const Rows &r, const std::vector<double> &x, std::vector<char> &use)
{
    std::vector<double> med(r.m);
    std::vector<double> col;
    for (int j = 0; j < r.m; ++j) {
        col.clear();
        for (int i = 0; i < r.n; ++i)
            if (use[i])
                col.push_back(r.row(i)[j]);
        med[j] = median(col);
    }
    const double base = edgeBase(med, x, x.back());
    const double top = *std::max_element(med.begin(), med.end());
    const double amp = top - base;
    if (amp <= 0)
        return;
    // The outer region: beyond the outermost samples of the median profile above a tenth of its
    // height, on either side.
    int first = 0, last = r.m - 1;
    while (first < r.m && med[first] < base + 0.1 * amp)
        ++first;
    while (last >= 0 && med[last] < base + 0.1 * amp)
        --last;
    if (first >= last)
        return;
    const int margin = int(std::lround(1.0 / (x[1] - x[0])));
    for (int side = 0; side < 2; ++side) {
        const int lo = side == 0 ? 0 : last + margin;
        const int hi = side == 0 ? first - margin : r.m;
        if (hi - lo < 2)
            continue;
        std::vector<double> e(r.n, 0);
        std::vector<double> used;
        for (int i = 0; i < r.n; ++i) {
            if (!r.valid[i])
                continue;
            // Over a few rows, so that one row's noise does not decide.
            const std::vector<double> s = localMean(r, i, 2);
            double sum = 0;
            double peak = -1e9;
            for (int j = lo; j < hi; ++j) {
                sum += s[j] - med[j];
                peak = std::max(peak, s[j] - med[j]);
            }
            e[i] = std::max(sum / (hi - lo), 0.5 * peak);
            if (use[i])
                used.push_back(e[i]);
        }
        const double m = median(used);
        std::vector<double> dev;
        for (double v : used)
            dev.push_back(std::abs(v - m));
        const double mad = 1.4826 * median(dev);
        const double limit = m + std::max(4 * mad, 0.15 * amp);
        std::vector<char> bad(r.n, 0);
        for (int i = 0; i < r.n; ++i)
            if (use[i] && e[i] > limit)
                for (int k = std::max(0, i - 2); k <= std::min(r.n - 1, i + 2); ++k)
                    bad[k] = 1;
        for (int i = 0; i < r.n; ++i)
            if (bad[i])
                use[i] = 0;
    }
}

// The fit's range: from the vessel outward to the first valley beyond which the profile rises
// again (a neighbour), or to the window's end.
void setFitRange(CrossProfile &p)
{
    const int m = int(p.value.size());
    std::vector<double> q(m);
    for (int j = 0; j < m; ++j) {
        double s = 0;
        int c = 0;
        for (int k = std::max(0, j - 1); k <= std::min(m - 1, j + 1); ++k) {
            s += p.value[k];
            ++c;
        }
        q[j] = s / c;
    }
    const double base = edgeBase(q, p.offset_px, p.offset_px.back());
    const double top = *std::max_element(q.begin(), q.end());
    const double amp = top - base;
    int first = 0, last = m - 1;
    while (first < m && q[first] < base + 0.3 * amp)
        ++first;
    while (last >= 0 && q[last] < base + 0.3 * amp)
        --last;
    p.fitBegin = 0;
    p.fitEnd = m;
    if (first >= last || amp <= 0)
        return;
    const double rise = std::max(4 * p.noise, 0.1 * amp);
    double lowest = q[first];
    int lowAt = first;
    for (int j = first; j >= 0; --j) {
        if (q[j] < lowest) {
            lowest = q[j];
            lowAt = j;
        }
        if (q[j] > lowest + rise) {
            p.fitBegin = lowAt;
            break;
        }
    }
    lowest = q[last];
    lowAt = last;
    for (int j = last; j < m; ++j) {
        if (q[j] < lowest) {
            lowest = q[j];
            lowAt = j;
        }
        if (q[j] > lowest + rise) {
            p.fitEnd = lowAt + 1;
            break;
        }
    }
}

CrossProfile sampleAlong(const cv::Mat &absorption, const std::vector<cv::Point2d> &centres,
                         const std::vector<cv::Point2d> &normals, double halfWindow, int boxes,
                         const ProfileOptions &options)
{
    CrossProfile p;
    p.boxes = boxes;
    p.step_px = options.step_px;
    if (absorption.empty() || absorption.type() != CV_32F || centres.size() < size_t(kMinRows))
        return p;
    const int half = int(std::ceil(halfWindow / options.step_px));
    for (int j = -half; j <= half; ++j)
        p.offset_px.push_back(j * options.step_px);
    const std::vector<double> &x = p.offset_px;
    const int n = int(centres.size());
    p.rowsSampled = n;

    // First pass on the given line: where the vessel really runs.
    Rows raw = sampleRows(absorption, centres, normals, x, std::vector<double>(n, 0));
    std::vector<double> centre(n, 0), span(n, 0);
    std::vector<char> found(n, 0);
    for (int i = 0; i < n; ++i) {
        if (!raw.valid[i])
            continue;
        const std::vector<double> s = localMean(raw, i, 4);
        found[i] = rowCentre(s, x, halfWindow, boxes, centre[i], span[i]) ? 1 : 0;
    }
    std::vector<double> spans;
    for (int i = 0; i < n; ++i)
        if (found[i])
            spans.push_back(span[i]);
    if (int(spans.size()) < kMinRows)
        return p;
    const double typicalSpan = median(spans);
    const std::vector<double> course = smoothAlong(centre, found, 7, 3);
    std::vector<char> use(n, 0);
    for (int i = 0; i < n; ++i) {
        // A peak far off the line's course, or a line that has left the vessel's reach.
        use[i] = found[i] && std::abs(centre[i] - course[i]) <= std::max(1.5, 0.25 * typicalSpan) &&
                 std::abs(course[i]) <= halfWindow / 3;
    }

    // Second pass on the vessel's own course.
    Rows rows = sampleRows(absorption, centres, normals, x, course);
    for (int i = 0; i < n; ++i)
        use[i] = use[i] && rows.valid[i];
    dropNeighbourRows(rows, x, use);

    std::vector<int> kept;
    for (int i = 0; i < n; ++i)
        if (use[i])
            kept.push_back(i);
    p.rowsUsed = int(kept.size());
    if (p.rowsUsed < kMinRows)
        return p;
    const int m = rows.m;
    p.value.assign(m, 0);
    for (int i : kept)
        for (int j = 0; j < m; ++j)
            p.value[j] += rows.row(i)[j];
    for (double &v : p.value)
        v /= p.rowsUsed;

    const int pieces = std::clamp(p.rowsUsed / 10, 0, options.pieces);
    if (pieces >= 2) {
        p.pieces.assign(pieces, std::vector<double>(m, 0));
        for (int k = 0; k < pieces; ++k) {
            const int a = k * p.rowsUsed / pieces, b = (k + 1) * p.rowsUsed / pieces;
            for (int r = a; r < b; ++r)
                for (int j = 0; j < m; ++j)
                    p.pieces[k][j] += rows.row(kept[r])[j];
            for (double &v : p.pieces[k])
                v /= (b - a);
        }
        // The standard error of the mean from the spread between pieces: it holds what the rows
        // share along the limb (compression blocks, the background), which the rows' own
        // spread would miss.
        double var = 0;
        for (int j = 0; j < m; ++j) {
            double mean = 0;
            for (int k = 0; k < pieces; ++k)
                mean += p.pieces[k][j];
            mean /= pieces;
            double s = 0;
            for (int k = 0; k < pieces; ++k)
                s += sq(p.pieces[k][j] - mean);
            var += s / (pieces - 1) / pieces;
        }
        p.noise = std::sqrt(var / m);
    } else {
        // Few rows: from the rows' spread.
        double var = 0;
        for (int j = 0; j < m; ++j) {
            double s = 0;
            for (int i : kept)
                s += sq(rows.row(i)[j] - p.value[j]);
            var += s / (p.rowsUsed - 1) / p.rowsUsed;
        }
        p.noise = std::sqrt(var / m);
    }
    setFitRange(p);
    return p;
}

// ---- the model and its fit ------------------------------------------------------------------

// Parameters of one profile: B, then (A, c, w) per box. The blur is held apart, shared.
constexpr int kMaxLocal = 7;
using Local = std::array<double, kMaxLocal>;
using Mat7 = std::array<double, kMaxLocal * kMaxLocal>;

struct Problem {
    const double *x = nullptr;
    const double *y = nullptr;
    int n = 0;
    int boxes = 1;
    double weight = 1;  // 1 / variance of one sample
    Local p{};
    int size() const { return 1 + 3 * boxes; }
};

double Phi(double z) { return 0.5 * std::erfc(-z * kInvSqrt2); }
double phi(double z) { return kInvSqrt2Pi * std::exp(-0.5 * z * z); }

// Residuals (model - data) and, when J is given, the derivatives by the local parameters
// (columns 0..size-1) and by the blur (column kMaxLocal), row-major with kMaxLocal+1 columns.
double evaluate(const Problem &pr, double s, std::vector<double> *res, std::vector<double> *J)
{
    const int stride = kMaxLocal + 1;
    if (res)
        res->resize(pr.n);
    if (J)
        J->assign(size_t(pr.n) * stride, 0.0);
    double cost = 0;
    for (int i = 0; i < pr.n; ++i) {
        double m = pr.p[0];
        double *row = J ? J->data() + size_t(i) * stride : nullptr;
        if (row)
            row[0] = 1;
        for (int b = 0; b < pr.boxes; ++b) {
            const double A = pr.p[1 + 3 * b], c = pr.p[2 + 3 * b], w = pr.p[3 + 3 * b];
            const double u1 = (pr.x[i] - c + 0.5 * w) / s, u2 = (pr.x[i] - c - 0.5 * w) / s;
            const double g = Phi(u1) - Phi(u2);
            m += A * g;
            if (row) {
                const double f1 = phi(u1), f2 = phi(u2);
                row[1 + 3 * b] = g;
                row[2 + 3 * b] = A * (f2 - f1) / s;
                row[3 + 3 * b] = A * 0.5 * (f1 + f2) / s;
                row[kMaxLocal] += A * (f2 * u2 - f1 * u1) / s;
            }
        }
        const double r = m - pr.y[i];
        if (res)
            (*res)[i] = r;
        cost += pr.weight * r * r;
    }
    return cost;
}

// Solves the small symmetric system a x = b in place (Gaussian elimination with pivoting);
// false when singular.
bool solve(Mat7 a, Local &b, int n)
{
    for (int c = 0; c < n; ++c) {
        int piv = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(a[r * kMaxLocal + c]) > std::abs(a[piv * kMaxLocal + c]))
                piv = r;
        if (std::abs(a[piv * kMaxLocal + c]) < 1e-300)
            return false;
        if (piv != c) {
            for (int k = 0; k < n; ++k)
                std::swap(a[c * kMaxLocal + k], a[piv * kMaxLocal + k]);
            std::swap(b[c], b[piv]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * kMaxLocal + c] / a[c * kMaxLocal + c];
            for (int k = c; k < n; ++k)
                a[r * kMaxLocal + k] -= f * a[c * kMaxLocal + k];
            b[r] -= f * b[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        double s = b[c];
        for (int k = c + 1; k < n; ++k)
            s -= a[c * kMaxLocal + k] * b[k];
        b[c] = s / a[c * kMaxLocal + c];
    }
    return true;
}

// Column k of the inverse of a.
Local inverseColumn(const Mat7 &a, int n, int k)
{
    Local e{};
    e[k] = 1;
    if (!solve(a, e, n))
        e.fill(std::nan(""));
    return e;
}

void keepInBounds(Problem &pr)
{
    const double lo = pr.x[0], hi = pr.x[pr.n - 1];
    for (int b = 0; b < pr.boxes; ++b) {
        pr.p[2 + 3 * b] = std::clamp(pr.p[2 + 3 * b], lo, hi);
        pr.p[3 + 3 * b] = std::clamp(pr.p[3 + 3 * b], kMinWidth, hi - lo);
    }
}

// The linear parameters (B and each A) by least squares for the present c, w and s.
void linearStart(Problem &pr, double s)
{
    const int k = 1 + pr.boxes;
    Mat7 a{};
    Local b{};
    for (int i = 0; i < pr.n; ++i) {
        double g[3] = {1, 0, 0};
        for (int q = 0; q < pr.boxes; ++q) {
            const double c = pr.p[2 + 3 * q], w = pr.p[3 + 3 * q];
            g[1 + q] = Phi((pr.x[i] - c + 0.5 * w) / s) - Phi((pr.x[i] - c - 0.5 * w) / s);
        }
        for (int r = 0; r < k; ++r) {
            b[r] += g[r] * pr.y[i];
            for (int c = 0; c < k; ++c)
                a[r * kMaxLocal + c] += g[r] * g[c];
        }
    }
    for (int r = 0; r < k; ++r)
        a[r * kMaxLocal + r] += 1e-12;
    if (!solve(a, b, k))
        return;
    pr.p[0] = b[0];
    for (int q = 0; q < pr.boxes; ++q)
        pr.p[1 + 3 * q] = b[1 + q];
}

struct Normal {
    Mat7 h{};     // J'WJ of the local parameters
    Local hs{};   // J'W of local x blur
    double hss = 0;
    Local g{};    // J'W r
    double gs = 0;
};

Normal normalOf(const Problem &pr, double s, std::vector<double> &res, std::vector<double> &J)
{
    Normal ne;
    evaluate(pr, s, &res, &J);
    const int k = pr.size();
    const int stride = kMaxLocal + 1;
    for (int i = 0; i < pr.n; ++i) {
        const double *row = J.data() + size_t(i) * stride;
        const double w = pr.weight;
        for (int r = 0; r < k; ++r) {
            ne.g[r] += w * row[r] * res[i];
            ne.hs[r] += w * row[r] * row[kMaxLocal];
            for (int c = 0; c < k; ++c)
                ne.h[r * kMaxLocal + c] += w * row[r] * row[c];
        }
        ne.hss += w * row[kMaxLocal] * row[kMaxLocal];
        ne.gs += w * row[kMaxLocal] * res[i];
    }
    return ne;
}

struct JointResult {
    bool ok = false;
    double s = 1;
    double sVariance = 0;      // from the curvature (Schur complement), when the blur is free
    double cost = 0;
};

// Levenberg-Marquardt over every profile's own parameters and one shared blur. The system is
// block diagonal but for the blur, so each step is a small solve per profile and one for s.
JointResult fitJoint(std::vector<Problem> &problems, double s, bool blurFree)
{
    JointResult out;
    s = std::clamp(s, kMinBlur, kMaxBlur);
    for (Problem &pr : problems) {
        keepInBounds(pr);
        linearStart(pr, s);
    }
    auto totalCost = [](const std::vector<Problem> &set, double blur) {
        double c = 0;
        for (const Problem &pr : set)
            c += evaluate(pr, blur, nullptr, nullptr);
        return c;
    };
    double cost = totalCost(problems, s);
    double lambda = 1e-3;
    std::vector<double> res, J;
    std::vector<Normal> ne(problems.size());
    for (int iter = 0; iter < 100; ++iter) {
        for (size_t q = 0; q < problems.size(); ++q)
            ne[q] = normalOf(problems[q], s, res, J);
        bool improved = false;
        double biggestStep = 0;
        for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
            std::vector<Local> step(problems.size());
            double ds = 0;
            bool good = true;
            if (blurFree) {
                // Schur complement for the shared blur.
                double hss = 0, gs = 0;
                for (const Normal &n : ne) {
                    hss += n.hss;
                    gs += n.gs;
                }
                double S = hss * (1 + lambda) + 1e-12;
                double rhs = -gs;
                for (size_t q = 0; q < problems.size() && good; ++q) {
                    const int k = problems[q].size();
                    Mat7 h = ne[q].h;
                    for (int r = 0; r < k; ++r)
                        h[r * kMaxLocal + r] *= 1 + lambda;
                    Local a = ne[q].hs, b = ne[q].g;
                    good = solve(h, a, k) && solve(h, b, k);
                    for (int r = 0; r < k; ++r) {
                        S -= ne[q].hs[r] * a[r];
                        rhs += ne[q].hs[r] * b[r];
                    }
                }
                ds = good && S > 0 ? rhs / S : 0;
            }
            for (size_t q = 0; q < problems.size() && good; ++q) {
                const int k = problems[q].size();
                Mat7 h = ne[q].h;
                for (int r = 0; r < k; ++r)
                    h[r * kMaxLocal + r] = h[r * kMaxLocal + r] * (1 + lambda) + 1e-15;
                Local b{};
                for (int r = 0; r < k; ++r)
                    b[r] = -ne[q].g[r] - ne[q].hs[r] * ds;
                good = solve(h, b, k);
                step[q] = b;
            }
            if (!good) {
                lambda *= 10;
                continue;
            }
            std::vector<Problem> trial = problems;
            for (size_t q = 0; q < trial.size(); ++q) {
                for (int r = 0; r < trial[q].size(); ++r)
                    trial[q].p[r] += step[q][r];
                keepInBounds(trial[q]);
            }
            const double sTrial = std::clamp(s + ds, kMinBlur, kMaxBlur);
            const double c = totalCost(trial, sTrial);
            if (c < cost) {
                biggestStep = std::abs(ds);
                for (size_t q = 0; q < trial.size(); ++q)
                    for (int b = 0; b < trial[q].boxes; ++b)
                        biggestStep = std::max({biggestStep, std::abs(step[q][2 + 3 * b]),
                                                std::abs(step[q][3 + 3 * b])});
                const double gain = cost - c;
                problems = std::move(trial);
                s = sTrial;
                cost = c;
                lambda = std::max(lambda / 5, 1e-9);
                improved = true;
                // A change of the cost far below one (it is a chi-square) means nothing.
                if (biggestStep < 1e-4 || gain < 1e-4)
                    biggestStep = 0;
            } else {
                lambda *= 5;
            }
        }
        if (!improved || biggestStep == 0)
            break;
    }
    out.ok = true;
    out.s = s;
    out.cost = cost;
    if (blurFree) {
        double S = 0;
        for (size_t q = 0; q < problems.size(); ++q) {
            const Normal n = normalOf(problems[q], s, res, J);
            S += n.hss;
            Local a = n.hs;
            if (solve(n.h, a, problems[q].size()))
                for (int r = 0; r < problems[q].size(); ++r)
                    S -= n.hs[r] * a[r];
        }
        out.sVariance = S > 0 ? 1 / S : 1e9;
    }
    return out;
}

// A problem over a profile's fit range, started from its half-maximum span(s).
Problem problemOf(const CrossProfile &p, const std::vector<double> &values, double startBlur)
{
    Problem pr;
    pr.x = p.offset_px.data() + p.fitBegin;
    pr.y = values.data() + p.fitBegin;
    pr.n = p.fitEnd - p.fitBegin;
    pr.boxes = p.boxes;
    // Samples closer than a pixel are not independent (the interpolation and the pixels' own
    // spread): weight per pixel, not per sample.
    const double noise = std::max(p.noise, 1e-6);
    pr.weight = std::min(1.0, p.step_px) / (noise * noise);
    const double base = edgeBase(p.value, p.offset_px, p.offset_px.back());
    const std::vector<double> &x = p.offset_px;
    const int mid = int(x.size()) / 2;
    // Starting widths from the half-maximum spans, narrowed for the blur.
    auto startWidth = [&](double span) { return std::max(1.0, std::sqrt(std::max(0.0, sq(span) - sq(2.0 * startBlur)))); };
    if (p.boxes == 1) {
        HalfMax h = halfMaxAround(p.value, x, base, p.fitBegin, p.fitEnd);
        if (!h.ok)
            h = {true, -2, 2};
        pr.p = {base, 0, 0.5 * (h.left + h.right), startWidth(h.right - h.left), 0, 0, 0};
    } else {
        HalfMax l = halfMaxAround(p.value, x, base, p.fitBegin, mid);
        HalfMax r = halfMaxAround(p.value, x, base, mid + 1, p.fitEnd);
        if (!l.ok)
            l = {true, x[p.fitBegin] / 2 - 2, x[p.fitBegin] / 2 + 2};
        if (!r.ok)
            r = {true, x[p.fitEnd - 1] / 2 - 2, x[p.fitEnd - 1] / 2 + 2};
        // A merged pair has one span across the middle: split it there.
        const double lr = std::min(l.right, 0.0), rl = std::max(r.left, 0.0);
        pr.p = {base, 0, 0.5 * (l.left + lr), startWidth(lr - l.left), 0, 0.5 * (rl + r.right),
                startWidth(r.right - rl)};
    }
    return pr;
}

Box boxOf(const Problem &pr, int b) { return {pr.p[1 + 3 * b], pr.p[2 + 3 * b], pr.p[3 + 3 * b], 0, 0}; }

// Fit of one profile with the blur held, with each width's curvature-based sigma and its
// sensitivity to the blur.
ProfileFit fitHeld(const CrossProfile &p, const std::vector<double> &values, double blur,
                   const Local *start = nullptr, Local *params = nullptr)
{
    ProfileFit f;
    f.boxes = p.boxes;
    if (p.fitEnd - p.fitBegin < 8)
        return f;
    std::vector<Problem> one{problemOf(p, values, blur)};
    if (start)
        one[0].p = *start;
    const JointResult r = fitJoint(one, blur, false);
    if (!r.ok)
        return f;
    Problem &pr = one[0];
    std::vector<double> res, J;
    const Normal n = normalOf(pr, blur, res, J);
    const int k = pr.size();
    Local sens = n.hs;  // d(params)/ds = -H^-1 h_s
    const bool solvable = solve(n.h, sens, k);
    double rss = 0;
    for (double v : res)
        rss += v * v;
    f.rms = std::sqrt(rss / pr.n);
    // Misfit beyond the noise widens the sigmas alike.
    const double dof = std::max(1.0, pr.n * std::min(1.0, p.step_px) - k);
    const double inflate = std::max(1.0, pr.weight * rss / dof);
    f.ok = solvable;
    if (params)
        *params = pr.p;
    f.background = pr.p[0];
    f.blur_px = blur;
    for (int b = 0; b < p.boxes; ++b) {
        f.box[b] = boxOf(pr, b);
        const Local col = inverseColumn(n.h, k, 3 + 3 * b);
        f.box[b].widthSigma_px = std::sqrt(std::max(0.0, col[3 + 3 * b]) * inflate);
        f.box[b].widthPerBlur = -sens[3 + 3 * b];
        if (!(f.box[b].absorption > 0) || !std::isfinite(f.box[b].widthSigma_px))
            f.ok = false;
    }
    if (p.boxes == 2 && f.box[0].centre_px > f.box[1].centre_px)
        std::swap(f.box[0], f.box[1]);
    return f;
}

// The blur shared by a set of profiles (given as the values to fit).
JointResult jointBlur(const std::vector<const CrossProfile *> &profiles,
                      const std::vector<const std::vector<double> *> &values,
                      std::vector<Problem> *solution = nullptr, const JointResult *warm = nullptr)
{
    JointResult best;
    best.cost = 1e300;
    // A few starts: with narrow vessels the cost is flat along w against s and a start on the
    // wrong side can stop on a shoulder. From a solution at hand, one.
    const std::vector<double> starts = warm ? std::vector<double>{warm->s} : std::vector<double>{0.6, 1.4, 2.4};
    for (double start : starts) {
        std::vector<Problem> problems;
        for (size_t i = 0; i < profiles.size(); ++i) {
            problems.push_back(problemOf(*profiles[i], *values[i], start));
            if (warm && solution)
                problems.back().p = (*solution)[i].p;
        }
        JointResult r = fitJoint(problems, start, true);
        if (r.ok && r.cost < best.cost) {
            best = r;
            if (solution && !warm)
                *solution = problems;
        }
    }
    return best;
}

} // namespace

bool CrossProfile::usable() const
{
    return rowsUsed >= kMinRows && fitEnd - fitBegin >= 8 && noise > 0;
}

CrossProfile sampleLimbProfile(const cv::Mat &absorption, const std::vector<cv::Point2f> &centreLine,
                               const ProfileOptions &options)
{
    const std::vector<cv::Point2d> centres = resample(centreLine, 1.0);
    return sampleAlong(absorption, centres, normalsOf(centres), options.halfWindow_px, 1, options);
}

CrossProfile sampleLoopProfile(const cv::Mat &absorption, const std::vector<cv::Point2f> &limbA,
                               const std::vector<cv::Point2f> &limbB, const ProfileOptions &options)
{
    std::vector<cv::Point2d> a = resample(limbA, 1.0), b = resample(limbB, 1.0);
    if (a.size() < size_t(kMinRows) || b.size() < size_t(kMinRows))
        return {};
    // Pair the limbs by their share of length, the second turned to run as the first.
    if (cv::norm(a.front() - b.front()) + cv::norm(a.back() - b.back()) >
        cv::norm(a.front() - b.back()) + cv::norm(a.back() - b.front()))
        std::reverse(b.begin(), b.end());
    const size_t n = std::min(a.size(), b.size());
    std::vector<cv::Point2d> mid(n);
    double halfDistance = 0;
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2d pa = a[i * (a.size() - 1) / (n - 1)], pb = b[i * (b.size() - 1) / (n - 1)];
        mid[i] = 0.5 * (pa + pb);
        halfDistance += 0.5 * cv::norm(pa - pb);
    }
    halfDistance /= n;
    const std::vector<cv::Point2d> normals = normalsOf(mid);
    CrossProfile p = sampleAlong(absorption, mid, normals, halfDistance + options.halfWindow_px, 2, options);
    const cv::Point2d ma = a[a.size() / 2] - mid[n / 2];
    p.flipped = ma.dot(normals[n / 2]) > 0;
    return p;
}

ProfileFit fitProfile(const CrossProfile &profile, double blur_px)
{
    if (!profile.usable())
        return {};
    if (blur_px >= 0)
        return fitHeld(profile, profile.value, std::max(blur_px, kMinBlur));
    const JointResult r = jointBlur({&profile}, {&profile.value});
    ProfileFit f = fitHeld(profile, profile.value, r.s);
    f.blurSigma_px = std::sqrt(r.sVariance);
    return f;
}

BlurEstimate knownBlur(double sigma_px, double uncertainty_px)
{
    BlurEstimate b;
    b.sigma_px = std::max(sigma_px, kMinBlur);
    b.uncertainty_px = uncertainty_px;
    b.ok = true;
    return b;
}

BlurEstimate estimateBlur(const std::vector<CrossProfile> &profiles)
{
    BlurEstimate out;
    std::vector<const CrossProfile *> used;
    std::vector<const std::vector<double> *> values;
    for (const CrossProfile &p : profiles)
        if (p.usable()) {
            used.push_back(&p);
            values.push_back(&p.value);
        }
    out.profiles = int(used.size());
    if (used.empty())
        return out;
    std::vector<Problem> solution;
    const JointResult all = jointBlur(used, values, &solution);
    if (!all.ok)
        return out;
    out.sigma_px = all.s;
    double sigma = std::sqrt(all.sVariance);
    // The same from consecutive pieces of every limb: their spread shows what the curvature
    // cannot (errors shared along a limb, a model that is not quite right).
    size_t pieces = 0;
    for (const CrossProfile *p : used)
        pieces = pieces == 0 ? p->pieces.size() : std::min(pieces, p->pieces.size());
    if (pieces >= 2) {
        std::vector<double> s;
        for (size_t k = 0; k < pieces; ++k) {
            std::vector<const CrossProfile *> ps;
            std::vector<const std::vector<double> *> vs;
            std::vector<CrossProfile> scaled;
            scaled.reserve(used.size());
            for (const CrossProfile *p : used) {
                // A piece is noisier than the whole by sqrt(pieces).
                CrossProfile c = *p;
                c.noise = p->noise * std::sqrt(double(pieces));
                scaled.push_back(std::move(c));
            }
            for (size_t i = 0; i < used.size(); ++i) {
                ps.push_back(&scaled[i]);
                vs.push_back(&used[i]->pieces[k]);
            }
            std::vector<Problem> warm = solution;
            const JointResult r = jointBlur(ps, vs, &warm, &all);
            if (r.ok)
                s.push_back(r.s);
        }
        if (s.size() >= 2) {
            const double mean = std::accumulate(s.begin(), s.end(), 0.0) / s.size();
            double var = 0;
            for (double v : s)
                var += sq(v - mean);
            var /= (s.size() - 1);
            sigma = std::max(sigma, std::sqrt(var / s.size()));
        }
    }
    out.uncertainty_px = sigma;
    out.ok = std::isfinite(sigma);
    return out;
}

namespace {

// Width uncertainty: the larger of the curvature and the spread between pieces, and the blur's
// share on top.
WidthResult widthOf(const CrossProfile &p, const ProfileFit &f, int b, const BlurEstimate &blur,
                    const std::vector<double> &pieceWidths)
{
    WidthResult w;
    w.width_px = f.box[b].width_px;
    w.absorption = f.box[b].absorption;
    double sigma = f.box[b].widthSigma_px;
    if (pieceWidths.size() >= 2) {
        const double mean = std::accumulate(pieceWidths.begin(), pieceWidths.end(), 0.0) / pieceWidths.size();
        double var = 0;
        for (double v : pieceWidths)
            var += sq(v - mean);
        var /= (pieceWidths.size() - 1);
        sigma = std::max(sigma, std::sqrt(var / pieceWidths.size()));
    }
    w.uncertainty_px = std::hypot(sigma, f.box[b].widthPerBlur * blur.uncertainty_px);
    w.determined = f.ok && p.usable() && w.width_px > 0 &&
                   2 * w.uncertainty_px <= kWidthTolerance * w.width_px;
    return w;
}

std::vector<std::vector<double>> pieceWidths(const CrossProfile &p, const ProfileFit &whole, const Local &start)
{
    std::vector<std::vector<double>> out(p.boxes);
    for (const std::vector<double> &piece : p.pieces) {
        const ProfileFit f = fitHeld(p, piece, whole.blur_px, &start);
        if (!f.ok)
            continue;
        for (int b = 0; b < p.boxes; ++b)
            out[b].push_back(f.box[b].width_px);
    }
    return out;
}

} // namespace

WidthResult measureLimb(const CrossProfile &profile, const BlurEstimate &blur)
{
    if (!profile.usable() || !blur.ok || profile.boxes != 1)
        return {};
    Local params{};
    const ProfileFit f = fitHeld(profile, profile.value, blur.sigma_px, nullptr, &params);
    if (!f.ok)
        return {};
    return widthOf(profile, f, 0, blur, pieceWidths(profile, f, params)[0]);
}

LoopResult measureLoop(const CrossProfile &profile, const BlurEstimate &blur)
{
    LoopResult out;
    if (!profile.usable() || !blur.ok || profile.boxes != 2)
        return out;
    Local params{};
    const ProfileFit f = fitHeld(profile, profile.value, blur.sigma_px, nullptr, &params);
    if (!f.ok)
        return out;
    const std::vector<std::vector<double>> pw = pieceWidths(profile, f, params);
    const WidthResult left = widthOf(profile, f, 0, blur, pw[0]);
    const WidthResult right = widthOf(profile, f, 1, blur, pw[1]);
    out.limb[0] = profile.flipped ? right : left;
    out.limb[1] = profile.flipped ? left : right;
    const Box &l = f.box[0], &r = f.box[1];
    out.outer_px = (r.centre_px + 0.5 * r.width_px) - (l.centre_px - 0.5 * l.width_px);
    // The outer edges move with the widths and the centres; the centres barely trade with the
    // blur, so the widths' uncertainties carry it, halved per edge.
    out.outerUncertainty_px = 0.5 * std::hypot(left.uncertainty_px, right.uncertainty_px);
    const double gap = out.outer_px - l.width_px - r.width_px;
    if (left.determined && right.determined && gap >= kMinGap_px &&
        2 * out.outerUncertainty_px <= kWidthTolerance * out.outer_px)
        out.loopWidth_px = out.outer_px;
    return out;
}

} // namespace analysis
