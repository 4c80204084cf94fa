// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure: the capillary figures of pictures, one JSON object per picture.
#include "analysis/Calibration.h"
#include "analysis/LoopMeasure.h"
#include "tools/ToolDefaults.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: vxmeasure [--um-per-pixel X] PICTURE...\n"
                 "Prints one JSON object per picture: the loops found, their density per mm of\n"
                 "picture width and the mean limb and loop widths in micrometres. Without\n"
                 "--um-per-pixel the calibration is the UmPerPixel of venulux.conf beside the\n"
                 "program ([Measure] section), else the default for the capture machine.\n");
}

QString jsonString(const QString &text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Two decimals; null for a figure there was nothing to measure for.
QString number(double value, bool has = true)
{
    if (!has || !std::isfinite(value))
        return QStringLiteral("null");
    return QString::number(std::round(value * 100) / 100, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (tools::answerVersion(argc, argv))
        return 0;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    double umPerPixel = 0;
    QStringList pictures;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--um-per-pixel") && !args.isEmpty()) {
            bool ok = false;
            umPerPixel = args.takeFirst().toDouble(&ok);
            if (!ok || !analysis::validUmPerPixel(umPerPixel)) {
                std::fprintf(stderr, "vxmeasure: --um-per-pixel needs a number above 0 and at most 1000\n");
                return 2;
            }
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            usage();
            return 0;
        } else if (a == QLatin1String("--")) {
            pictures += args;
            args.clear();
        } else if (a.startsWith(QLatin1Char('-'))) {
            usage();
            return 2;
        } else {
            pictures << a;
        }
    }
    if (pictures.isEmpty()) {
        usage();
        return 2;
    }
    if (umPerPixel == 0)
        umPerPixel = analysis::umPerPixelSetting(QCoreApplication::applicationDirPath() + QLatin1Char('/'));

    int status = 0;
    for (const QString &file : pictures) {
        QImageReader reader(file);
        const QImage picture = reader.read();
        if (picture.isNull()) {
            std::fprintf(stderr, "vxmeasure: cannot read the picture %s: %s\n", qPrintable(file),
                         qPrintable(reader.errorString()));
            status = 1;
            continue;
        }
        const analysis::Measurement m = analysis::measureLoops(picture, umPerPixel);
        // Built by concatenation: a file name may hold "%1" and must not be touched by arg().
        const QString line = QStringLiteral("{\"file\":") + jsonString(file)
                             + QStringLiteral(", \"loops\":") + QString::number(m.count)
                             + QStringLiteral(", \"density_per_mm\":") + number(m.densityPerMm)
                             + QStringLiteral(", \"mean_limb_width_um\":") + number(m.meanLimbWidthUm, m.hasLimbWidth)
                             + QStringLiteral(", \"mean_loop_width_um\":") + number(m.meanLoopWidthUm, m.hasLoopWidth)
                             + QStringLiteral(", \"um_per_pixel\":") + QString::number(umPerPixel, 'g', 6)
                             + QLatin1Char('}');
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
    return status;
}
