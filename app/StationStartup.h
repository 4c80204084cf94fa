// SPDX-License-Identifier: GPL-2.0-or-later
// The station's start-up in its fixed order: splash, data module, main window.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

class TDm;
class TFm_main;
class Tfm_title;

// What a start-up made. Destroying it ends the station in the reverse order: the main window,
// then the data module (which closes the tables), then the splash if it is still there.
class TStation
{
public:
    TStation() = default;
    TStation(const TStation &) = delete;
    TStation &operator=(const TStation &) = delete;
    ~TStation();

    QPointer<Tfm_title> splash; // closes itself once the main window is shown
    std::unique_ptr<TDm> dm;
    std::unique_ptr<TFm_main> mainForm;
    bool splashShown = false;
};

struct StartupOptions {
    // Blocks the start for the splash's pause; tests pass a stand-in.
    std::function<void(int ms)> pause;
    // Show the main window at the end (as the message loop would).
    bool showMainForm = true;
    // Where it shows: at its design size (tests), or maximised on its screen, scaled to fit.
    enum class Placement { DesignSize, Screen };
    Placement placement = Placement::DesignSize;
    // Open and key the tables on a thread of their own while the main window is built; the
    // window shows busy until they are open (TDm::TablesReady). False opens them first.
    bool tablesInBackground = true;
    // Makes the data module over another record store instead of the station's own tables
    // (tests of the screens on the in-memory store).
    std::function<std::unique_ptr<TDm>()> dataModule;
};

// The splash pause, in milliseconds.
inline constexpr int kSplashPause_ms = 3000;

// Runs the start-up: the splash from "title.jpg" in the program folder with its pause (only when
// that file exists), the data module, the main window. Call with a QApplication in place.
std::unique_ptr<TStation> StartStation(const StartupOptions &options = {});
