// SPDX-License-Identifier: GPL-2.0-or-later
// vxmeasure: the capillary figures of pictures, or the flow in clips, one JSON object each.
#include "analysis/Calibration.h"
#include "analysis/LoopMeasure.h"
#include "analysis/MeasureOverlay.h"
#include "analysis/WorkingMemory.h"
#include "platform/shell/StagedFile.h"
#include "analysis/clip/ClipFrames.h"
#include "tools/FlowJson.h"
#include "tools/StoredMeasurementsOut.h"
#include "tools/ToolDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The text that heads parser's help; --help and --version are added by tools::parseCommandLine.
const char kDescription[] =
    "  vxmeasure [--um-per-pixel X] [--overlay OUT.png | --overlay-dir DIR] PICTURE...\n"
    "  vxmeasure [--um-per-pixel X] --flow CLIP...\n"
    "  vxmeasure --store DATAFOLDER --client NUMBER --day YYYYMMDD\n"
    "  vxmeasure --store DATAFOLDER --csv --from YYYYMMDD --to YYYYMMDD\n"
    "Prints one JSON object per picture: whether it could be measured (else the\n"
    "reason), the loops found and those of the distal row, their density per mm of\n"
    "the nail-fold line, the mean limb and loop widths in micrometres, the rotation\n"
    "and length of the fold line, and the findings with their places. A refused\n"
    "picture has null figures. Without --um-per-pixel the calibration is the\n"
    "UmPerPixel of venulux.conf beside the program ([Measure] section), else the\n"
    "default for the capture machine.\n"
    "With --store: the measurements kept with the pictures of a station's data\n"
    "folder. With --client and --day one JSON object per measured picture of that\n"
    "day (the picture's figure keys and its marks) with client, day, slot, confirmed,\n"
    "when (UTC) and engine; with --csv a table of every client's confirmed\n"
    "measurements of the days from --from to --to, one row per picture (a refused\n"
    "picture's figures empty). The table password is the installation's (venulux.conf\n"
    "above DATAFOLDER).";

// A refused picture gives "null"; a measurable one gives an array with one object per finding
// (kind key, x, y, size_um), and no findings give "[]".
QString findingsJson(const analysis::Measurement &m)
{
    if (!m.measurable)
        return QStringLiteral("null");
    QStringList items;
    for (const analysis::Finding &f : m.findings)
        items << QStringLiteral("{\"kind\":\"") + QLatin1String(analysis::findingKey(f.kind))
                     + QStringLiteral("\", \"x\":") + tools::jsonNumber(f.position.x()) + QStringLiteral(", \"y\":")
                     + tools::jsonNumber(f.position.y()) + QStringLiteral(", \"size_um\":") + tools::jsonNumber(f.size_um)
                     + QLatin1Char('}');
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Every figure is passed with the condition under which it holds: the picture is measurable, and
// for the two widths hasLimbWidth or hasLoopWidth too. um_per_pixel is always printed, with 6
// significant digits: 1.23456789 prints as 1.23457.
QString jsonLine(const QString &file, const analysis::Measurement &m, double umPerPixel)
{
    const bool ok = m.measurable;
    // Built by concatenation: a file name may hold "%1" and must not be touched by arg().
    return QStringLiteral("{\"file\":") + tools::jsonString(file)
           + QStringLiteral(", \"measurable\":") + (ok ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral(", \"reason\":")
           + (ok ? QStringLiteral("null") : tools::jsonString(QLatin1String(analysis::refusalKey(m.refusal))))
           + QStringLiteral(", \"loops\":") + (ok ? QString::number(m.count) : QStringLiteral("null"))
           + QStringLiteral(", \"distal_loops\":") + (ok ? QString::number(m.distalCount) : QStringLiteral("null"))
           + QStringLiteral(", \"density_per_mm\":") + tools::jsonNumber(m.densityPerMm, ok)
           + QStringLiteral(", \"mean_limb_width_um\":") + tools::jsonNumber(m.meanLimbWidthUm, ok && m.hasLimbWidth)
           + QStringLiteral(", \"mean_loop_width_um\":") + tools::jsonNumber(m.meanLoopWidthUm, ok && m.hasLoopWidth)
           + QStringLiteral(", \"rotation_deg\":") + tools::jsonNumber(m.rotation_deg, ok)
           + QStringLiteral(", \"fold_line_mm\":") + tools::jsonNumber(m.countedLineLength_mm, ok)
           + QStringLiteral(", \"findings\":") + findingsJson(m)
           + QStringLiteral(", \"um_per_pixel\":") + QString::number(umPerPixel, 'g', 6)
           + QLatin1Char('}');
}

// The panel's lines on an overlay: the tool speaks English, as its JSON does.
QStringList overlayLines(const analysis::Measurement &m)
{
    // A refused picture gets a single line with the refusal text instead of the figures.
    if (!m.measurable)
        return {QStringLiteral("Not measurable: ") + QLatin1String(analysis::refusalText(m.refusal))};
    const QString um = QStringLiteral(" \u00b5m");
    // Density has one decimal and the fold line two; rotation is rounded to whole degrees (3.6
    // shows as 4); a missing width shows as a dash.
    QStringList lines = {
        QStringLiteral("Loops, distal row: %1 of %2").arg(m.distalCount).arg(m.count),
        QStringLiteral("Density: %1 /mm of fold line").arg(m.densityPerMm, 0, 'f', 1),
        QStringLiteral("Fold line: %1 mm, rotation %2\u00b0").arg(m.countedLineLength_mm, 0, 'f', 2).arg(std::lround(m.rotation_deg)),
        QStringLiteral("Limb width: ") + (m.hasLimbWidth ? QString::number(m.meanLimbWidthUm, 'f', 1) + um : QStringLiteral("\u2013")),
        QStringLiteral("Loop width: ") + (m.hasLoopWidth ? QString::number(m.meanLoopWidthUm, 'f', 1) + um : QStringLiteral("\u2013")),
    };
    // A fixed order of four kinds; a line is added only for a kind that occurs, with its count.
    // Two giant loops give "[mark] key: 2". Kinds outside this list get no line.
    for (auto kind : {analysis::FindingKind::DilatedLoop, analysis::FindingKind::GiantLoop,
                      analysis::FindingKind::Microhaemorrhage, analysis::FindingKind::AvascularGap}) {
        const auto n = std::count_if(m.findings.begin(), m.findings.end(),
                                     [kind](const analysis::Finding &f) { return f.kind == kind; });
        if (n > 0)
            lines << QStringLiteral("[%1] %2: %3").arg(QLatin1String(analysis::findingMark(kind)),
                                                       QLatin1String(analysis::findingKey(kind))).arg(n);
    }
    // The scale comes from the measurement itself, shown with two decimals.
    lines << QStringLiteral("Scale: %1 \u00b5m/pixel").arg(m.umPerPixel, 0, 'f', 2);
    return lines;
}

// The overlay as a PNG, replacing the file only once it is whole.
bool writeOverlay(const QImage &overlay, const QString &path, QString &error)
{
    // The PNG is encoded into memory first, so an encoding failure never touches the target file.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(overlay)) {
        error = QStringLiteral("cannot encode the overlay %1: %2").arg(path, writer.errorString());
        return false;
    }
    // A failure of open, write or commit reports the StagedFile's own errorString.
    shell::StagedFile file(path);
    if (!file.open() || !file.write(png.constData(), std::size_t(png.size())) || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

// completeBaseName drops only the last suffix: "a/scan.1.jpg" becomes DIR/scan.1.overlay.png.
QString overlayName(const QString &dir, const QString &picture)
{
    return QDir(dir).filePath(QFileInfo(picture).completeBaseName() + QStringLiteral(".overlay.png"));
}

} // namespace

int main(int argc, char **argv)
{
    tools::quietInfoLogs();
    analysis::keepWorkingMemoryForReuse();
    // Text on an overlay needs the fonts of a GUI application; the tool never shows a window,
    // so the offscreen platform serves on any machine, with or without a display.
    bool overlays = false;
    // Raw argv is scanned because the kind of application must be chosen before parsing. The
    // 9-character prefix matches both --overlay and --overlay-dir, as well as forms like
    // "--overlay=x".
    for (int i = 1; i < argc; ++i)
        overlays = overlays || !std::strncmp(argv[i], "--overlay", 9);
    std::unique_ptr<QCoreApplication> app;
    if (overlays) {
        // The variable is set before QGuiApplication is built, since the platform plugin is chosen
        // during construction.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        // Without overlays, a plain core application needs no platform plugin at all.
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCommandLineParser parser;
    const QCommandLineOption umOption(QStringLiteral("um-per-pixel"),
                                      QStringLiteral("The calibration: micrometres per pixel."),
                                      QStringLiteral("X"));
    const QCommandLineOption overlayOption(
        QStringLiteral("overlay"),
        QStringLiteral("With one picture: write it with the marks drawn on it."),
        QStringLiteral("OUT.png"));
    const QCommandLineOption overlayDirOption(
        QStringLiteral("overlay-dir"),
        QStringLiteral("Write each picture with its marks as DIR/NAME.overlay.png."),
        QStringLiteral("DIR"));
    const QCommandLineOption flowOption(
        QStringLiteral("flow"),
        QStringLiteral("The files are clips (any FFmpeg reads): per loop the velocity of its "
                       "arterial and venous limb in micrometres per second with a confidence, the "
                       "median over the loops, frames, fps, the probe's motion and what "
                       "registering left of it."));
    const QCommandLineOption storeOption(
        QStringLiteral("store"),
        QStringLiteral("The measurements kept with the pictures of this data folder."),
        QStringLiteral("DATAFOLDER"));
    const QCommandLineOption clientOption(QStringLiteral("client"),
                                          QStringLiteral("With --store: the client's member number."),
                                          QStringLiteral("NUMBER"));
    const QCommandLineOption dayOption(QStringLiteral("day"), QStringLiteral("With --store: the day."),
                                       QStringLiteral("YYYYMMDD"));
    const QCommandLineOption csvOption(
        QStringLiteral("csv"),
        QStringLiteral("With --store: every client's confirmed figures of the period as CSV."));
    const QCommandLineOption fromOption(QStringLiteral("from"),
                                        QStringLiteral("With --csv: the period's first day."),
                                        QStringLiteral("YYYYMMDD"));
    const QCommandLineOption toOption(QStringLiteral("to"), QStringLiteral("With --csv: the period's last day."),
                                      QStringLiteral("YYYYMMDD"));
    parser.addOptions({umOption, overlayOption, overlayDirOption, flowOption, storeOption, clientOption,
                       dayOption, csvOption, fromOption, toOption});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Pictures, or clips with --flow."),
                                 QStringLiteral("PICTURE..."));
    if (const std::optional<int> answered = tools::parseCommandLine(parser, kDescription))
        return *answered;
    // --store reads only the data folder: any picture, clip, calibration or overlay option with it
    // is a usage error (status 2).
    if (parser.isSet(storeOption)) {
        if (!parser.positionalArguments().isEmpty() || parser.isSet(flowOption) || parser.isSet(umOption)
            || parser.isSet(overlayOption) || parser.isSet(overlayDirOption))
            return tools::usageError(parser, QStringLiteral("--store reads a data folder: no pictures, clips, "
                                                            "calibration or overlay with it"));
        // The braces fill StoreQuery in its field order: dataFolder, client, day, from, to, csv.
        return tools::runStoreCommand(parser, {parser.value(storeOption), parser.value(clientOption),
                                               parser.value(dayOption), parser.value(fromOption),
                                               parser.value(toOption), parser.isSet(csvOption)});
    }
    // Without --store, these options are refused; names().first() gives messages such as "--day
    // goes with --store".
    for (const QCommandLineOption *storeOnly : {&clientOption, &dayOption, &csvOption, &fromOption, &toOption})
        if (parser.isSet(*storeOnly))
            return tools::usageError(parser, QStringLiteral("--%1 goes with --store").arg(storeOnly->names().first()));
    // Zero stands for "not given"; it is replaced below from the settings once all the checks have
    // passed.
    double umPerPixel = 0;
    if (parser.isSet(umOption)) {
        bool ok = false;
        umPerPixel = parser.value(umOption).toDouble(&ok);
        // Both a value that cannot be parsed and one that validUmPerPixel refuses end with status
        // 2.
        if (!ok || !analysis::validUmPerPixel(umPerPixel)) {
            std::fprintf(stderr, "vxmeasure: --um-per-pixel needs a number above 0 and at most 1000\n");
            return 2;
        }
    }
    const QString overlayFile = parser.value(overlayOption);
    // The extension test ignores case, so "OUT.PNG" is accepted.
    if (parser.isSet(overlayOption) && !overlayFile.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        std::fprintf(stderr, "vxmeasure: --overlay needs a file name ending in .png\n");
        return 2;
    }
    const QString overlayDir = parser.value(overlayDirOption);
    // The folder is not created; it must already exist.
    if (parser.isSet(overlayDirOption) && !QFileInfo(overlayDir).isDir()) {
        std::fprintf(stderr, "vxmeasure: --overlay-dir needs an existing folder: %s\n", qPrintable(overlayDir));
        return 2;
    }
    const bool flow = parser.isSet(flowOption);
    const QStringList pictures = parser.positionalArguments();
    if (pictures.isEmpty())
        return tools::usageError(parser, QStringLiteral("no picture or clip named"));
    if (flow && (!overlayFile.isEmpty() || !overlayDir.isEmpty())) {
        std::fprintf(stderr, "vxmeasure: --flow draws no overlay\n");
        return 2;
    }
    // --overlay names one output file, so it takes exactly one picture and cannot be combined with
    // --overlay-dir.
    if (!overlayFile.isEmpty() && (pictures.size() != 1 || !overlayDir.isEmpty())) {
        std::fprintf(stderr, "vxmeasure: --overlay takes one picture and no --overlay-dir; "
                             "use --overlay-dir for several\n");
        return 2;
    }
    if (!overlayDir.isEmpty()) {
        // Two pictures of one name in different folders would overwrite each other's overlay.
        QSet<QString> names;
        // The check runs before anything is measured: "a/x.jpg" and "b/x.png" both map to
        // DIR/x.overlay.png and are refused.
        for (const QString &file : pictures) {
            const QString name = overlayName(overlayDir, file);
            if (names.contains(name)) {
                std::fprintf(stderr, "vxmeasure: two pictures would share the overlay %s\n", qPrintable(name));
                return 2;
            }
            names.insert(name);
        }
    }
    // The settings are read from the folder of the executable, with a trailing slash.
    if (umPerPixel == 0)
        umPerPixel = analysis::umPerPixelSetting(QCoreApplication::applicationDirPath() + QLatin1Char('/'));

    // Status 1 records that some file failed; the remaining files are still measured.
    int status = 0;
    if (flow) {
        for (const QString &file : pictures) {
            analysis::ClipFrames frames;
            // An unreadable clip is reported and skipped; it produces no JSON line.
            if (!frames.open(file.toStdString())) {
                std::fprintf(stderr, "vxmeasure: cannot read the clip %s: %s\n", qPrintable(file), frames.error().c_str());
                status = 1;
                continue;
            }
            const analysis::FlowMeasurement m = analysis::measureFlow(frames, umPerPixel);
            // A clip cut short is measured on its whole frames; say that it was.
            if (!frames.error().empty()) {
                std::fprintf(stderr, "vxmeasure: the clip %s ends early: %s\n", qPrintable(file), frames.error().c_str());
                status = 1;
            }
            // The output is flushed after each line, so a pipe receives each result as soon as it
            // is measured.
            std::printf("%s\n", tools::flowJsonLine(file, m).toUtf8().constData());
            std::fflush(stdout);
        }
        return status;
    }
    for (const QString &file : pictures) {
        QImageReader reader(file);
        const QImage picture = reader.read();
        // An unreadable picture is reported with the reader's reason and produces no JSON line.
        if (picture.isNull()) {
            std::fprintf(stderr, "vxmeasure: cannot read the picture %s: %s\n", qPrintable(file),
                         qPrintable(reader.errorString()));
            status = 1;
            continue;
        }
        const analysis::Measurement m = analysis::measureLoops(picture, umPerPixel);
        std::printf("%s\n", jsonLine(file, m, umPerPixel).toUtf8().constData());
        std::fflush(stdout);
        // --overlay wins when it is given; with --overlay-dir each picture gets its own name;
        // otherwise nothing is drawn.
        const QString target = !overlayFile.isEmpty() ? overlayFile
                               : !overlayDir.isEmpty() ? overlayName(overlayDir, file)
                                                       : QString();
        if (target.isEmpty())
            continue;
        QString error;
        // The JSON line is already printed when this runs, so a failed overlay only sets status 1.
        if (!writeOverlay(analysis::drawMeasurement(picture, m, overlayLines(m)), target, error)) {
            std::fprintf(stderr, "vxmeasure: %s\n", qPrintable(error));
            status = 1;
        }
    }
    return status;
}
