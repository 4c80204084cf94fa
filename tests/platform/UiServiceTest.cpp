// SPDX-License-Identifier: GPL-2.0-or-later
// The scripted message box and file dialog service.
#include "platform/ui/UiService.h"

#include <gtest/gtest.h>

namespace {

TEST(UiService, RecordsBoxesAndHandsOutQueuedAnswers)
{
    ui::TestScript::clear();
    ui::TestScript::queueAnswer(ui::Answer::Yes);

    EXPECT_EQ(ui::messageBox(ui::Kind::Question, QStringLiteral("Cap"), QStringLiteral("Sure?"),
                             ui::Buttons::YesNo),
              ui::Answer::Yes);
    // An empty queue answers the safe way: No to a question, Ok to a notice.
    EXPECT_EQ(ui::messageBox(ui::Kind::Warning, QStringLiteral("Cap"), QStringLiteral("Again?"),
                             ui::Buttons::YesNo),
              ui::Answer::No);
    EXPECT_EQ(ui::messageBox(ui::Kind::Error, QStringLiteral("E"), QStringLiteral("Bad")),
              ui::Answer::Ok);

    const auto &boxes = ui::TestScript::boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, ui::Kind::Question);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Cap"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Sure?"));
    EXPECT_EQ(boxes[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(boxes[2].kind, ui::Kind::Error);
    EXPECT_EQ(boxes[2].buttons, ui::Buttons::Ok);
}

TEST(UiService, FileDialogsAnswerQueuedNamesThenCancel)
{
    ui::TestScript::clear();
    ui::TestScript::queueFileName(QStringLiteral("/tmp/a.backup"));
    EXPECT_EQ(ui::saveFileName(nullptr, QStringLiteral("Save"), QString(),
                               QStringLiteral("*.backup")),
              QStringLiteral("/tmp/a.backup"));
    EXPECT_TRUE(ui::openFileName(nullptr, QStringLiteral("Open"), QString(), QString()).isEmpty());
    ASSERT_EQ(ui::TestScript::dialogs().size(), 2u);
    EXPECT_EQ(ui::TestScript::dialogs()[0].type, ui::ShownDialog::Type::Save);
    EXPECT_EQ(ui::TestScript::dialogs()[1].type, ui::ShownDialog::Type::Open);
}

} // namespace
