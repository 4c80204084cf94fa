// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of the picture windows' pixel work: the colour negative and a region selection click.
#include "app/screens/PictureBox.h"
#include "app/screens/Bitmaps.h"
#include "app/screens/uFm_Compare2img.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QImage benchPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    return picture;
}

// One click of the colour-swap box: the complement of a whole picture.
void BM_ComplementColours(benchmark::State &state)
{
    QImage picture = benchPicture(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        complementColours(picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.SetBytesProcessed(state.iterations() * picture.width() * picture.height() * 3);
}
BENCHMARK(BM_ComplementColours)->Args({640, 480})->Args({1600, 1200});

// A left click into a comparison pane: outline drawn on a copy, region copied out.
void BM_RegionSelectionClick(benchmark::State &state)
{
    TFm_Compare2img form;
    const QImage picture = benchPicture(int(state.range(0)), int(state.range(1)));
    form.setPictures(picture, picture, QString(), false);
    auto *pane = form.findChild<PictureBox *>(QStringLiteral("Image1"));
    int x = 0;
    for (auto _ : state) {
        form.Image1MouseDown(pane, Qt::LeftButton, QPoint(100 + x, 150));
        x = (x + 37) % 300;
        benchmark::DoNotOptimize(form.RegionBitmap().constBits());
    }
}
BENCHMARK(BM_RegionSelectionClick)->Args({640, 480})->Args({1600, 1200});

} // namespace

int main(int argc, char **argv)
{
    // Widgets without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
