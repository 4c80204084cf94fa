// SPDX-License-Identifier: GPL-2.0-or-later
// Program entry of the station.
#include "analysis/WorkingMemory.h"
#include "app/StationStartup.h"
#include "app/uFm_main.h"

#include "VenuluxVersion.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Printed on stdout by --help and -h, and on stderr after an unknown-argument message, so both
// usages show the same text.
const char kHelp[] =
    "usage: Venulux [--quit-after SECONDS] [Qt options such as -platform offscreen]\n"
    "The microcirculation inspection station.\n"
    "\n"
    "  -h, --help              show this text and exit\n"
    "  --version               show the version and exit\n"
    "  --quit-after SECONDS    close the station SECONDS after it has started, as its Exit\n"
    "                          button does (for checks of an installation)\n"
    "\n"
    "Data folder: DataFolder= in the [Database] section of venulux.conf beside the program;\n"
    "else the program folder's data/ when it is writable; else $XDG_DATA_HOME/venulux/data\n"
    "(~/.local/share/venulux/data), made with empty tables at the first start.\n"
    "VENULUX_VIRTUAL_CAMERA=1 uses the virtual capture machine even when a real one is attached.\n";

// --help and --version are answered before the window system is asked for, so that they work
// without a display.
std::optional<int> answerInfoOptions(int argc, char **argv)
{
    // Every argument is scanned, not only the first, so "--quit-after 5 --help" still prints the
    // help; whichever of -h, --help or --version comes first decides the answer.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Venulux %s\n", VENULUX_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

struct Options {
    int quitAfter_s = -1;  // -1: run until the operator exits
};

// Reads what the window system left of the command line; nullopt after a message on stderr.
std::optional<Options> parseOptions(const QStringList &args)
{
    Options options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString value;
        // A bare "--quit-after" with nothing after it matches neither form and is reported as an
        // unknown argument; mid(13) skips the 13 characters of "--quit-after=".
        if (args[i] == QLatin1String("--quit-after") && i + 1 < args.size())
            value = args[++i];
        else if (args[i].startsWith(QLatin1String("--quit-after=")))
            value = args[i].mid(13);
        else {
            std::fprintf(stderr, "Venulux: unknown argument \"%s\"\n%s", qPrintable(args[i]), kHelp);
            return std::nullopt;
        }
        bool ok = false;
        // An empty or non-numeric value such as "--quit-after=" or "5s" fails toInt; when the
        // option is given twice, the last value is kept.
        options.quitAfter_s = value.toInt(&ok);
        if (!ok || options.quitAfter_s < 0) {
            std::fprintf(stderr, "Venulux: --quit-after needs a number of seconds\n");
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const auto answered = answerInfoOptions(argc, argv))
        return *answered;
    analysis::keepWorkingMemoryForReuse();

    // QApplication takes the Qt options it recognises (such as -platform) out of the command line,
    // so app.arguments() below holds only the station's own options.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    app.setApplicationVersion(QStringLiteral(VENULUX_VERSION));
    const auto options = parseOptions(app.arguments());
    // A usage error exits with 2, before any window or table is opened.
    if (!options)
        return 2;

    StartupOptions startup;
    // Every other option keeps its default: tables opened in the background and the splash pause
    // slept on this thread.
    startup.placement = StartupOptions::Placement::Screen;
    const auto station = StartStation(startup);
    // The delay counts from when StartStation returns, that is after the splash pause, so
    // --quit-after 5 closes the main window 5000 ms after it appears.
    if (options->quitAfter_s >= 0 && station->mainForm)
        QTimer::singleShot(options->quitAfter_s * 1000, station->mainForm.get(), &QWidget::close);
    // station was declared after app, so it is destroyed first and the station ends while the
    // QApplication still exists.
    return app.exec();
}
