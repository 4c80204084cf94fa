// SPDX-License-Identifier: GPL-2.0-or-later
// The scripted message box and file dialog service.
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(UiService, RecordsBoxesAndHandsOutQueuedAnswers)
{
    ui::TestScript::clear();
    // Only one answer is queued: the first box takes it, and the two after it meet an empty queue.
    ui::TestScript::queueAnswer(ui::Answer::Yes);

    EXPECT_EQ(ui::messageBox(ui::Kind::Question, QStringLiteral("Cap"), QStringLiteral("Sure?"),
                             ui::Buttons::YesNo),
              ui::Answer::Yes);
    // An empty queue answers the safe way: No to a question, Ok to a notice.
    EXPECT_EQ(ui::messageBox(ui::Kind::Warning, QStringLiteral("Cap"), QStringLiteral("Again?"),
                             ui::Buttons::YesNo),
              ui::Answer::No);
    // No buttons are passed here, and the record below shows that the call ends up with Ok alone.
    EXPECT_EQ(ui::messageBox(ui::Kind::Error, QStringLiteral("E"), QStringLiteral("Bad")),
              ui::Answer::Ok);

    // Every call is recorded in order, including those answered from the empty queue; each record
    // also holds the default answer, No for the YesNo question and Ok for the error box.
    const auto &boxes = ui::TestScript::boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, ui::Kind::Question);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Cap"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Sure?"));
    EXPECT_EQ(boxes[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(boxes[0].defaultAnswer, ui::Answer::No);
    EXPECT_EQ(boxes[2].defaultAnswer, ui::Answer::Ok);
    EXPECT_EQ(boxes[2].kind, ui::Kind::Error);
    EXPECT_EQ(boxes[2].buttons, ui::Buttons::Ok);
}

TEST(UiService, FileDialogsAnswerQueuedNamesThenCancel)
{
    ui::TestScript::clear();
    // One name is queued: the save dialog gets it, and the open dialog after it finds the queue
    // empty and returns an empty name, as a cancel would.
    ui::TestScript::queueFileName(QStringLiteral("/tmp/a.backup"));
    EXPECT_EQ(ui::saveFileName(nullptr, QStringLiteral("Save"), QString(),
                               QStringLiteral("*.backup")),
              QStringLiteral("/tmp/a.backup"));
    EXPECT_TRUE(ui::openFileName(nullptr, QStringLiteral("Open"), QString(), QString()).isEmpty());
    ASSERT_EQ(ui::TestScript::dialogs().size(), 2u);
    EXPECT_EQ(ui::TestScript::dialogs()[0].type, ui::ShownDialog::Type::Save);
    EXPECT_EQ(ui::TestScript::dialogs()[1].type, ui::ShownDialog::Type::Open);
}

// A real box, not the script: Enter (the station's Freeze key) and Escape must both answer No.
TEST(UiService, EnterAndEscapeAnswerNoToARealQuestion)
{
    // With the script off, messageBox shows a real QMessageBox; enable at the end puts the script
    // back for the tests that follow.
    ui::TestScript::disable();
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key);
        bool pressed = false;
        // A zero timer fires only once the box's modal loop processes events, so by then the box
        // is the active modal widget; the key goes to its focused button if there is one, else to
        // the box.
        QTimer::singleShot(0, [&pressed, key] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
            pressed = true;
        });
        // A key the box ignored would hang the test: a second timer closes it instead.
        QTimer guard;
        guard.setSingleShot(true);
        bool forced = false;
        // If a box is still open after 3000 ms, this closes it and sets forced, which the
        // EXPECT_FALSE below turns into a failure.
        QObject::connect(&guard, &QTimer::timeout, [&forced] {
            if (QWidget *open = QApplication::activeModalWidget()) {
                forced = true;
                open->close();
            }
        });
        guard.start(3000);
        // Blocks in the box's modal loop until the key or the guard closes it.
        const ui::Answer answer = ui::messageBox(ui::Kind::Warning, QStringLiteral("Cap"),
                                                 QStringLiteral("Delete?"), ui::Buttons::YesNo);
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(forced);
        EXPECT_EQ(answer, ui::Answer::No);
    }
    ui::TestScript::enable();
}

} // namespace
