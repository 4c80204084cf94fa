// SPDX-License-Identifier: GPL-2.0-or-later
// The capillary figures as the operator reads them, and the station's calibration.
#pragma once

#include "analysis/FlowMeasure.h"
#include "analysis/LoopMeasure.h"
#include "app/screens/MeasureSession.h"

#include <QString>
#include <QStringList>

// The calibration of this installation: UmPerPixel of venulux.conf in the program folder.
double StationUmPerPixel();

// One figure with its unit, "–" when there was nothing to measure: "10.5 µm", "7.3 /mm".
QString FigureText(double value, bool has, const QString &unit);

// "Not measurable: <reason>" in the current language.
QString RefusalLine(analysis::Refusal reason);

// The lines drawn beside a measured picture, in the current language: the loops of the distal
// row, their density per mm of the fold line, the fold line and rotation, limb and loop width,
// the findings counted by kind and the calibration. A refused picture gets its reason alone.
QStringList MeasureLines(const analysis::Measurement &m);

// What a shown measurement is: "automatic", "confirmed" or "corrected, not confirmed".
QString MeasureStateText(MeasureSession::State state);

// A velocity as the operator reads it: "178.8 µm/s".
QString VelocityText(double um_s);

// The lines shown for a measured clip, in the current language: the clip's median velocity
// over its measured loops, then per loop the arterial and venous limb's velocity with its
// confidence (and the shares of the clip its cells stood or ran back), whether any flow stops
// or reverses, and the calibration. A refused clip gets "Not measurable: <reason>" alone.
QStringList FlowLines(const analysis::FlowMeasurement &m);
