// SPDX-License-Identifier: GPL-2.0-or-later
// A started station in a temporary program folder with empty tables, for the main window's tests.
#pragma once

#include "app/JvWidgets.h"
#include "app/StationStartup.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "app/uFm_main.h"
#include "texts/uTavo_Utiltiy.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/registry/Registry.h"
#include "platform/ui/UiService.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(registry::storeFilePath());
        ui::TestScript::clear();
        dshow::virtualcam::setStall(dshow::virtualcam::Stall::None);
        prog_ = std::make_unique<testsupport::ProgramFolder>();
        records::createEmptyTables(prog_->dataFolder());
    }

    void TearDown() override
    {
        station_.reset();
        prog_.reset();
        ui::TestScript::clear();
        dshow::virtualcam::setStall(dshow::virtualcam::Stall::None);
    }

    // Starts the station the way the program does, with the splash pause recorded, not waited.
    void start(const std::string &languageCode = std::string(), bool waitForTables = true)
    {
        if (!languageCode.empty())
            WriteLanguageCode(languageCode);
        StartupOptions options;
        options.pause = [this](int ms) { pauses_.push_back(ms); };
        options.dataModule = dataModule_;
        station_ = StartStation(options);
        w = station_->mainForm.get();
        // The tables open while the window is built; the operator's first click comes later.
        if (waitForTables)
            station_->dm->WaitForTables();
    }

    template <typename T>
    T *find(const char *name) const
    {
        T *child = w->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    void click(const char *buttonName) { find<QPushButton>(buttonName)->click(); }

    // A key as the operator types it: it goes to the focused control.
    void pressKey(int key)
    {
        QWidget *target = w->focusWidget() ? w->focusWidget() : w;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    // A freeze arms the grab and returns; it ends when the frame arrives or the wait times out.
    void waitForFreeze()
    {
        testsupport::waitUntil([this] { return !w->WaitingForFrame(); });
    }
    // Freeze as the operator clicks it, until the freeze has ended either way.
    void clickFreeze()
    {
        click("JvTransparentButton2");
        waitForFreeze();
    }

    bool waitForLivePicture()
    {
        return testsupport::waitUntil([this] { return w->VideoCapture1->Previewing(); });
    }

    // Freezes a frame and enters it into a slot.
    void takePicture(int slot)
    {
        w->SelectSlot(slot);
        ASSERT_TRUE(waitForLivePicture());
        clickFreeze();
        ASSERT_TRUE(w->isFrozen()) << "freeze";
        click("JvTransparentButton3");
        ASSERT_FALSE(w->isFrozen()) << "back to live";
    }

    // Texts of the boxes shown so far.
    static std::vector<QString> boxTexts()
    {
        std::vector<QString> texts;
        for (const ui::ShownBox &b : ui::TestScript::boxes())
            texts.push_back(b.text);
        return texts;
    }

    static int countBoxes(const std::string &slot)
    {
        int n = 0;
        for (const ui::ShownBox &b : ui::TestScript::boxes())
            n += b.text == DisplayText(slot);
        return n;
    }

    std::unique_ptr<testsupport::ProgramFolder> prog_;
    // Set before start(): the station's data module on another record store.
    std::function<std::unique_ptr<TDm>()> dataModule_;
    std::unique_ptr<TStation> station_;
    std::vector<int> pauses_;
    TFm_main *w = nullptr;
};
