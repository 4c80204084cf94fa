// SPDX-License-Identifier: GPL-2.0-or-later
// Message boxes and file dialogs, real or scripted.
#include "platform/ui/UiService.h"

#include "platform/ui/UiLog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

namespace ui {

namespace {

// Touched only on the GUI thread, like every dialog.
struct Script {
    // Read by every dialog entry point below to choose the scripted path; the queues are used
    // first in, first out, and boxes and dialogs keep growing until TestScript::clear().
    bool enabled = false;
    std::deque<Answer> answers;
    std::deque<QString> fileNames;
    std::vector<ShownBox> boxes;
    std::vector<ShownDialog> dialogs;
    // Raised and lowered around each scripted box's wait. TestScript::clear() leaves it alone.
    int open = 0;       // scripted boxes being shown
    // Any value of 0 or less answers at once, since messageBox waits only when this is above 0.
    int openTime_ms = 0;
};

Script &script()
{
    // A function-local static, created on first use, so any caller that arrives first still finds
    // it built.
    static Script s;
    return s;
}

Answer scriptedAnswer(Buttons buttons)
{
    Script &s = script();
    // The front answer is returned whatever the buttons are, so a queued Yes also answers an Ok
    // box.
    if (!s.answers.empty()) {
        Answer a = s.answers.front();
        s.answers.pop_front();
        return a;
    }
    // A question without a queued answer is answered No, even where Enter would say Yes: a test
    // that forgot its answer then opens nothing.
    return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
}

QString scriptedFileName(ShownDialog dialog)
{
    Script &s = script();
    // Recorded before answering, so a cancelled dialog is listed too; an empty queue returns an
    // empty string, which callers read as cancelled.
    s.dialogs.push_back(std::move(dialog));
    if (s.fileNames.empty())
        return QString();
    QString name = s.fileNames.front();
    s.fileNames.pop_front();
    return name;
}

QMessageBox::Icon iconOf(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return QMessageBox::Critical;
    case Kind::Warning:
        return QMessageBox::Warning;
    case Kind::Information:
        return QMessageBox::Information;
    case Kind::Question:
        return QMessageBox::Question;
    case Kind::Plain:
        return QMessageBox::NoIcon;
    }
    // Reached only for a value outside the enum, since every case returns.
    return QMessageBox::NoIcon;
}

// Matches the default button that messageBox sets on a real box, and is stored in ShownBox as what
// Enter would have answered.
Answer defaultAnswerOf(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok:
        return Answer::Ok;
    case Buttons::YesNo:
        return Answer::No;
    case Buttons::YesNoDefaultYes:
        return Answer::Yes;
    }
    return Answer::No;
}

const char *nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return "error";
    case Kind::Warning:
        return "warning";
    case Kind::Information:
        return "information";
    case Kind::Question:
        return "question";
    case Kind::Plain:
        return "plain";
    }
    return "?";
}

const char *nameOf(Answer answer)
{
    switch (answer) {
    case Answer::Ok:
        return "Ok";
    case Answer::Yes:
        return "Yes";
    case Answer::No:
        return "No";
    }
    return "?";
}

// A session trace shows what the operator saw (first line only) and, for a question, the answer;
// scripted answers go through here too.
void logShown(Kind kind, const QString &caption, const QString &text)
{
    // Text "Saved.\r\nDetails" becomes "Saved.\n\nDetails", and SectionSkipEmpty then logs
    // "Saved.".
    qCDebug(lcUi) << nameOf(kind) << "box" << caption << ":"
                  << QString(text)
                         .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                         .section(QLatin1Char('\n'), 0, 0, QString::SectionSkipEmpty);
}

Answer logAnswer(Buttons buttons, Answer answer)
{
    // An Ok box has only one possible answer, so only questions log one.
    if (buttons != Buttons::Ok)
        qCDebug(lcUi) << "answered" << nameOf(answer);
    return answer;
}

QString logFileAnswer(const char *type, const QString &caption, const QString &chosen)
{
    if (chosen.isEmpty())
        qCDebug(lcUi) << type << "dialog" << caption << "cancelled";
    else
        qCDebug(lcUi) << type << "dialog" << caption << "chose" << chosen;
    // Returned so that each caller can log and return in one expression.
    return chosen;
}

} // namespace

Answer messageBox(Kind kind, const QString &caption, const QString &text, Buttons buttons,
                  QWidget *parent)
{
    // Logged before the branch, so a session trace looks the same in test mode.
    logShown(kind, caption, text);
    if (script().enabled) {
        Script &s = script();
        // Records s.open before it is raised. A box shown from a timer while another scripted box
        // waits records 1.
        s.boxes.push_back({kind, caption, text, buttons, defaultAnswerOf(buttons), s.open});
        if (s.openTime_ms > 0) {
            // Raised before the loop runs, so boxes opened during the wait see this one beneath
            // them.
            ++s.open;
            QEventLoop loop;
            // The loop is the timer's context object, so the quit is bound to this loop.
            QTimer::singleShot(s.openTime_ms, &loop, &QEventLoop::quit);
            loop.exec();
            --s.open;
        }
        // Answers are taken as boxes close, not as they open. A box shown while another waits
        // finishes inside that one's loop and takes the first queued answer.
        return logAnswer(buttons, scriptedAnswer(buttons));
    }

    QMessageBox box(iconOf(kind), caption, text, QMessageBox::NoButton, parent);
    if (buttons != Buttons::Ok) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(buttons == Buttons::YesNoDefaultYes ? QMessageBox::Yes : QMessageBox::No);
        // Escape and the window's close both lead to No rather than an empty result.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    int pressed = box.exec();
    // Any way of closing an Ok box counts as Ok.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Only a press of Yes gives Yes; every other result of exec() gives No.
    return logAnswer(buttons, pressed == QMessageBox::Yes ? Answer::Yes : Answer::No);
}

void reportError(const QString &text, QWidget *parent)
{
    messageBox(Kind::Error, QApplication::applicationName(), text, Buttons::Ok, parent);
}

QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter, const QString &defaultSuffix)
{
    // The default suffix is not recorded, so a test sees only type, caption, folder and filter.
    if (script().enabled)
        return logFileAnswer("save", caption,
                             scriptedFileName({ShownDialog::Type::Save, caption, dir, filter}));

    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not yet exist, which a save needs.
    dialog.setFileMode(QFileDialog::AnyFile);
    // The station's save dialogs (backup file, viewer's Save As) replace a file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    // An accepted dialog with no selection is treated as a cancel, so callers get an empty string
    // either way.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return logFileAnswer("save", caption, QString());
    return logFileAnswer("save", caption, dialog.selectedFiles().constFirst());
}

QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter, const QString &defaultSuffix)
{
    if (script().enabled)
        return logFileAnswer("open", caption,
                             scriptedFileName({ShownDialog::Type::Open, caption, dir, filter}));

    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a file that already exists can be chosen.
    dialog.setFileMode(QFileDialog::ExistingFile);
    // A name typed without its extension finds the file that has it.
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return logFileAnswer("open", caption, QString());
    return logFileAnswer("open", caption, dialog.selectedFiles().constFirst());
}

QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    if (script().enabled)
        return logFileAnswer(
            "folder", caption,
            scriptedFileName({ShownDialog::Type::Directory, caption, dir, QString()}));
    // Qt returns an empty string when the operator cancels, which logFileAnswer reports as
    // cancelled.
    return logFileAnswer("folder", caption,
                         QFileDialog::getExistingDirectory(parent, caption, dir));
}

void TestScript::enable()
{
    // Enabling does not clear earlier queues or records; call clear() for that.
    script().enabled = true;
}

void TestScript::disable()
{
    script().enabled = false;
}

bool TestScript::enabled()
{
    return script().enabled;
}

void TestScript::queueAnswer(Answer answer)
{
    script().answers.push_back(answer);
}

void TestScript::queueFileName(const QString &path)
{
    script().fileNames.push_back(path);
}

const std::vector<ShownBox> &TestScript::boxes()
{
    // A reference to the live vector: later boxes add to it, and a push_back may invalidate
    // iterators a test still holds.
    return script().boxes;
}

const std::vector<ShownDialog> &TestScript::dialogs()
{
    return script().dialogs;
}

void TestScript::clear()
{
    // Leaves enabled and the open count as they are.
    Script &s = script();
    s.answers.clear();
    s.fileNames.clear();
    s.boxes.clear();
    s.dialogs.clear();
    s.openTime_ms = 0;
}

void TestScript::setOpenTime(int ms)
{
    script().openTime_ms = ms;
}

} // namespace ui
