// SPDX-License-Identifier: GPL-2.0-or-later
// The system print dialog through the same door as every other dialog, scriptable by tests.
#include "platform/ui/PrintDialog.h"

#include "platform/ui/UiService.h"

#include <QPrintDialog>
#include <QPrinter>

#include <deque>

namespace ui {
namespace {

struct Script {
    std::deque<QString> files;
    int shown = 0;
};

Script &script()
{
    static Script s;
    return s;
}

} // namespace

bool printDialog(QPrinter &printer, QWidget *parent)
{
    if (TestScript::enabled()) {
        ++script().shown;
        if (script().files.empty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(script().files.front());
        script().files.pop_front();
        return true;
    }
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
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
    script().files.clear();
    script().shown = 0;
}

} // namespace ui
