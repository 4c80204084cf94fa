// SPDX-License-Identifier: GPL-2.0-or-later
// The system print dialog through the same door as every other dialog, scriptable by tests.
#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace ui {

// Shows the system print dialog for printer; true when the operator chose to print.
// In test mode (TestScript::enable) no dialog is shown: a queued file name makes the answer
// "print", into that PDF file; with nothing queued the answer is "cancel".
bool printDialog(QPrinter &printer, QWidget *parent = nullptr);

class PrintScript
{
public:
    static void queuePrintToFile(const QString &pdfPath);
    static int shown();  // print dialogs asked for since clear()
    static void clear();
};

} // namespace ui
