// SPDX-License-Identifier: GPL-2.0-or-later
// The stable names of refusals, loop shapes and findings, as tools print them.
#include "analysis/LoopMeasure.h"

namespace analysis {

// Every enumerator has its own case. The return after the switch covers a value outside them, such
// as one cast from an integer.
const char *refusalKey(Refusal reason)
{
    switch (reason) {
    case Refusal::None: return "";
    case Refusal::NoPicture: return "no_picture";
    case Refusal::Blurred: return "blurred";
    case Refusal::LowContrast: return "low_contrast";
    case Refusal::Glare: return "glare";
    case Refusal::NoFoldLine: return "no_fold_line";
    case Refusal::TooFewVessels: return "too_few_vessels";
    }
    return "";
}

// The same cases as refusalKey: None, and any value outside the enumerators, give the empty
// string.
const char *refusalText(Refusal reason)
{
    switch (reason) {
    case Refusal::None: return "";
    case Refusal::NoPicture: return "no picture, or one too small to hold a loop";
    case Refusal::Blurred: return "the picture is out of focus";
    case Refusal::LowContrast: return "the vessels do not stand out of the noise";
    case Refusal::Glare: return "too much glare";
    case Refusal::NoFoldLine: return "the nail-fold line cannot be found";
    case Refusal::TooFewVessels: return "too few vessels to count on";
    }
    return "";
}

const char *loopShapeKey(LoopShape shape)
{
    switch (shape) {
    case LoopShape::Hairpin: return "hairpin";
    case LoopShape::Crossing: return "crossing";
    case LoopShape::Tortuous: return "tortuous";
    case LoopShape::Branched: return "branched";
    }
    // A value outside the enumerators reads as the hairpin, the shape a Loop starts with.
    return "hairpin";
}

const char *findingKey(FindingKind kind)
{
    switch (kind) {
    case FindingKind::DilatedLoop: return "dilated";
    case FindingKind::GiantLoop: return "giant";
    case FindingKind::Microhaemorrhage: return "microhaemorrhage";
    case FindingKind::AvascularGap: return "avascular_gap";
    }
    // A value outside the enumerators gives an empty key, the same as Refusal::None does in
    // refusalKey.
    return "";
}

} // namespace analysis
