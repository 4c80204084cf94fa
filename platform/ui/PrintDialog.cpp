// SPDX-License-Identifier: GPL-2.0-or-later
// The system print dialog through the same door as every other dialog, scriptable by tests.
#include "platform/ui/PrintDialog.h"

#include "platform/ui/UiLog.h"
#include "platform/ui/UiService.h"

#include <QPrintDialog>
#include <QPrinter>

#include <deque>

namespace ui {
namespace {

// The print files queued by tests, used one per dialog in order, and how many dialogs were asked
// for while scripting was on.
struct Script {
    std::deque<QString> files;
    int shown = 0;
};

Script &script()
{
    // Function-local static, made on first use and shared by every call.
    static Script s;
    return s;
}

bool logPrintAnswer(bool accepted, const QPrinter &printer)
{
    if (accepted)
        qCDebug(lcUi) << "print dialog: printing to" << printer.printerName()
                      << printer.outputFileName();
    else
        qCDebug(lcUi) << "print dialog cancelled";
    return accepted;
}

} // namespace

bool printDialog(QPrinter &printer, QWidget *parent)
{
    // Under a test script no dialog is shown; each call still counts. An empty queue answers as a
    // cancel.
    if (TestScript::enabled()) {
        ++script().shown;
        if (script().files.empty())
            return logPrintAnswer(false, printer);
        // The output format is set to PDF before the file name, and the path at the front of the
        // queue is used up.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(script().files.front());
        script().files.pop_front();
        return logPrintAnswer(true, printer);
    }
    // The real dialog is modal and writes its choices into printer itself.
    QPrintDialog dialog(&printer, parent);
    return logPrintAnswer(dialog.exec() == QDialog::Accepted, printer);
}

void PrintScript::queuePrintToFile(const QString &pdfPath)
{
    script().files.push_back(pdfPath);
}

int PrintScript::shown()
{
    return script().shown;
}

void PrintScript::clear()
{
    // Both the queue and the count are reset, so one test's leftovers do not reach the next.
    script().files.clear();
    script().shown = 0;
}

} // namespace ui
