// SPDX-License-Identifier: GPL-2.0-or-later
// Try-out by eye: the station on a real display with the simulated USB camera, taken through a late plug-in, settings, stall, damage and pull-out, with a screenshot after each step.
//
// Not a test: run it under a display server and look at the pictures it leaves, e.g.
//   xvfb-run -s "-screen 0 1600x900x24" build/tests/app/mainwindow/camera_tryout /tmp/shots
// Each step is logged on stdout with the file of its screenshot (`import -window root`).
#include "app/CameraSettingsDialog.h"
#include "app/StationStartup.h"
#include "app/screens/uFm_Compare2img.h"
#include "app/uFm_main.h"
#include "app/JvWidgets.h"
#include "records/JpegFiles.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "capture/VCap.h"
#include "tests/platform/dshow/SimulatedCamera.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <linux/videodev2.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString g_shots;
int g_shot = 0;

void shot(const char *name)
{
    QApplication::processEvents();
    const QString file = QStringLiteral("%1/%2-%3.png").arg(g_shots).arg(++g_shot, 2, 10, QLatin1Char('0')).arg(QLatin1String(name));
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

void wait(int ms)
{
    testsupport::waitUntil([] { return false; }, ms);
}

// Closes the message box on top (the real one the station shows) once it has been seen.
void closeBoxAfterShot(const char *name)
{
    if (QWidget *box = QApplication::activeModalWidget()) {
        shot(name);
        box->close();
    }
}

void pressKey(QWidget *target, int key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/venulux-tryout-XXXXXX"));
    const QByteArray h = home.path().toLocal8Bit();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    g_shots = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(g_shots);

    testsupport::ProgramFolder prog;
    records::createEmptyTables(prog.dataFolder());
    testsupport::SimulatedEnvironment env(30, testsupport::SimulatedCamera::Format::Mjpeg);
    env.pullOut(); // not there at the start

    // The start's box is modal inside the window's creation: seen, then closed.
    QTimer::singleShot(1500, [] { closeBoxAfterShot("start-without-camera-box"); });
    StartupOptions options;
    options.pause = [](int) {};
    options.tablesInBackground = false;
    std::unique_ptr<TStation> station = StartStation(options);
    TFm_main *w = station->mainForm.get();
    wait(800);
    shot("start-not-connected-panel");

    QElapsedTimer clock;
    clock.start();
    env.plugIn();
    testsupport::waitUntil([&] { return w->VideoCapture1->Previewing(); }, 3000);
    std::printf("plugged in late: live after %lld ms\n", static_cast<long long>(clock.elapsed()));
    wait(800);
    shot("plugged-in-late-live");

    w->CameraSettings1->trigger();
    auto *dialog = qobject_cast<TCameraSettingsDialog *>(w->cameraSettingsDialog.data());
    wait(500);
    shot("settings-window-placed");
    if (QSpinBox *saturation = dialog ? dialog->numberBox(V4L2_CID_SATURATION) : nullptr) {
        saturation->setFocus();
        saturation->findChild<QLineEdit *>()->selectAll();
        pressKey(saturation, Qt::Key_1, QStringLiteral("1"));
        pressKey(saturation, Qt::Key_2, QStringLiteral("2"));
        pressKey(saturation, Qt::Key_0, QStringLiteral("0"));
        shot("settings-typing-120");
        pressKey(saturation, Qt::Key_Return);
        std::printf("saturation after Enter: %d (brightness %d)\n", env.camera().controlValue(V4L2_CID_SATURATION),
                    env.camera().controlValue(V4L2_CID_BRIGHTNESS));
    }

    env.camera().stall();
    wait(2500);
    shot("stalled-panel");
    env.camera().resume();
    testsupport::waitUntil([&] { return w->LabelAway->isHidden(); }, 15000);
    wait(500);
    shot("stall-recovered");

    env.camera().cutShortFrames(2);
    w->SelectSlot(1);
    w->findChild<QPushButton *>(QStringLiteral("JvTransparentButton2"))->click();
    testsupport::waitUntil([&] { return !w->WaitingForFrame(); });
    wait(300);
    shot("frozen-with-every-second-frame-cut-short");
    w->findChild<QPushButton *>(QStringLiteral("JvTransparentButton3"))->click();
    env.camera().cutShortFrames(0);

    // Pulled out: its box, then the panel and the greyed settings.
    QTimer::singleShot(1500, [] { closeBoxAfterShot("pulled-out-box"); });
    env.pullOut(2, testsupport::SimulatedCamera::Leaving::Mjpeg);
    testsupport::waitUntil([&] { return w->VideoCapture1->DeviceAway(); }, 3000);
    wait(2500);
    shot("pulled-out-panel-settings-greyed");
    env.plugIn();
    testsupport::waitUntil([&] { return w->VideoCapture1->Previewing(); }, 3000);
    wait(800);
    shot("plugged-in-again");

    // A second picture under manual light, saved; the comparison of the two says why they differ.
    w->VideoCapture1->SetControl(V4L2_CID_AUTO_WHITE_BALANCE, 0);
    w->VideoCapture1->SetControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5600);
    w->SelectSlot(2);
    w->findChild<QPushButton *>(QStringLiteral("JvTransparentButton2"))->click();
    testsupport::waitUntil([&] { return !w->WaitingForFrame(); });
    w->findChild<QPushButton *>(QStringLiteral("JvTransparentButton3"))->click();
    w->Edit1->setText(QStringLiteral("T-1"));
    w->Edit2->setText(QStringLiteral("Try Out"));
    QTimer::singleShot(800, [] { closeBoxAfterShot("saved-box"); });
    w->findChild<QPushButton *>(QStringLiteral("JvTransparentButton7"))->click();
    if (dialog)
        dialog->close();
    const QDate today = QDate::currentDate();
    TFm_Compare2img form;
    form.setPictures(records::JpegToBitmap(Dm->PicturePath(Dm->CurId(), today, 1)),
                     records::JpegToBitmap(Dm->PicturePath(Dm->CurId(), today, 2)), QString(), false);
    form.show();
    wait(800);
    shot("comparison-warns");
    form.close();
    station.reset();
    return 0;
}
