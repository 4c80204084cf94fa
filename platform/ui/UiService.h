// SPDX-License-Identifier: GPL-2.0-or-later
// The one door through which the program shows message boxes and file dialogs, scriptable by tests.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <vector>

class QWidget;

namespace ui {

// Plain is a box without an icon.
enum class Kind { Error, Warning, Information, Question, Plain };
// YesNoDefaultYes is for a question that changes no data (open the report just written?).
enum class Buttons { Ok, YesNo, YesNoDefaultYes };
enum class Answer { Ok, Yes, No };

// Shows a modal box and returns the button pressed. With the Ok button set the answer is Ok.
// Yes/No questions have No as their default button (Enter, and the station's Freeze key, answer
// No) and Escape answers No: a question that removes or replaces data goes on only on a
// deliberate Yes.
Answer messageBox(Kind kind, const QString &caption, const QString &text,
                  Buttons buttons = Buttons::Ok, QWidget *parent = nullptr);

// The application's standard box for a failure that escaped an operation: kind error, OK, the
// application's name as caption.
void reportError(const QString &text, QWidget *parent = nullptr);

// File dialogs. An empty string means the operator cancelled. saveFileName does not ask before
// an existing file is replaced.
QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter, const QString &defaultSuffix = QString());
QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter, const QString &defaultSuffix = QString());
QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);

// What a box looked like when it was shown, recorded in test mode.
struct ShownBox {
    Kind kind;
    QString caption;
    QString text;
    Buttons buttons;
    Answer defaultAnswer; // what Enter would have answered
    int openBeneath = 0;  // scripted boxes still open when this one was shown
};

// What a file dialog was asked, recorded in test mode.
struct ShownDialog {
    enum class Type { Save, Open, Directory } type;
    QString caption;
    QString dir;
    QString filter;
};

// Test mode: no real dialog is ever shown. Queued answers are handed out in order; when the queue
// is empty a message box answers Ok (or No for Yes/No buttons) and a file dialog answers "" as if
// cancelled, so that a test missing an answer fails on its assertions instead of hanging.
class TestScript
{
public:
    static void enable();
    static void disable();
    static bool enabled();

    static void queueAnswer(Answer answer);
    static void queueFileName(const QString &path);
    // A scripted box stays open this long before it is answered, running the event loop as a
    // real one does, so that a test sees what happens while the operator reads it. 0 (the
    // default, also after clear) answers at once.
    static void setOpenTime(int ms);

    static const std::vector<ShownBox> &boxes();
    static const std::vector<ShownDialog> &dialogs();
    static void clear();
};

} // namespace ui
