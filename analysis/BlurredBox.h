// SPDX-License-Identifier: GPL-2.0-or-later
// The cross profile of a vessel seen through a blurred lens: a box convolved with a Gaussian.
#pragma once

namespace analysis {

// Widths of the profile at half and at a quarter of its peak, for a box of width w blurred by
// a Gaussian of sigma s, are s * g(w / s): the ratio of the two tells how much of a measured
// width is vessel and how much is blur.

// The box width and blur that give these two widths of a profile (w50 at half, w25 at a
// quarter of the peak, same unit). False when the widths cannot come from such a profile
// (w25 < w50, or a ratio beyond a Gaussian's).
bool solveBoxAndBlur(double w50, double w25, double &width, double &sigma);

// The box width whose profile, blurred by sigma, is w50 wide at half its peak; 0 when even a
// line blurred by sigma is wider than w50.
double boxWidthFromHalfWidth(double w50, double sigma);

} // namespace analysis
