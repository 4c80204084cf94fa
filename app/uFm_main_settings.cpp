// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's settings: grid layouts in the settings store, the title in "vx.ini".
#include "app/uFm_main.h"

#include "app/JvWidgets.h"
#include "platform/registry/Registry.h"
#include "platform/ui/DesignScale.h"
#include "platform/shell/ModulePath.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QStringList>

#include <cstdio>

namespace {

const QString gridKey = QStringLiteral("software\\tavo\\vx\\Fm_main");
const QString iniGroup = QStringLiteral("Fm_main");

// The font's style as words, e.g. "bold italic"; order does not matter when read back.
QString styleText(const QFont &font)
{
    QStringList words;
    if (font.bold())
        words << QStringLiteral("bold");
    if (font.italic())
        words << QStringLiteral("italic");
    if (font.underline())
        words << QStringLiteral("underline");
    if (font.strikeOut())
        words << QStringLiteral("strikeout");
    return words.join(QLatin1Char(' '));
}

void applyStyleText(QFont &font, const QString &text)
{
    const QStringList words = text.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    font.setBold(words.contains(QStringLiteral("bold")));
    font.setItalic(words.contains(QStringLiteral("italic")));
    font.setUnderline(words.contains(QStringLiteral("underline")));
    font.setStrikeOut(words.contains(QStringLiteral("strikeout")));
}

QColor labelColour(const QLabel *label)
{
    // The title's colour lives in its style sheet ("color: #rrggbb;").
    const QString sheet = label->styleSheet();
    const int at = sheet.indexOf(QStringLiteral("color:"));
    if (at >= 0) {
        const QColor c(sheet.mid(at + 6).section(QLatin1Char(';'), 0, 0).trimmed());
        if (c.isValid())
            return c;
    }
    return label->palette().color(QPalette::WindowText);
}

// Copies the lines of an ini file that the ini reader accepts: blank lines, comments, whole
// section headers and key=value lines. A missing file copies as nothing. False when the copy
// cannot be written.
bool copyParsableLines(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        const QByteArray t = line.trimmed();
        const bool keep = t.isEmpty() || t.startsWith(';') || t.startsWith('#') ||
                          (t.startsWith('[') && t.endsWith(']')) ||
                          (!t.startsWith('[') && t.indexOf('=') > 0);
        if (keep && out.write(line.endsWith('\n') ? line : line + '\n') < 0)
            return false;
    }
    return true;
}

} // namespace

QString TFm_main::iniFilePath()
{
    return shell::moduleFolder() + QStringLiteral("vx.ini");
}

void TFm_main::loadSettings()
{
    // Grid column order and widths.
    for (TJvDBUltimGrid *grid : {JvDBUltimGrid1, JvDBUltimGrid2}) {
        const auto text = registry::readString(gridKey, grid->objectName());
        if (text)
            grid->applyLayoutText(*text);
    }

    // The title and its font; a missing file or key keeps the design values.
    if (!QFileInfo::exists(iniFilePath()))
        return;
    QSettings ini(iniFilePath(), QSettings::IniFormat);
    ini.beginGroup(iniGroup);
    const QVariant caption = ini.value(QStringLiteral("Label10.Caption"));
    if (caption.isValid()) {
        // A caption holding commas reads back as a list: join it again.
        Label10->setText(caption.typeId() == QMetaType::QStringList
                             ? caption.toStringList().join(QLatin1Char(','))
                             : caption.toString());
    }
    QFont font = ui::DesignScale::designFont(Label10);
    const QString name = ini.value(QStringLiteral("Label10.Font.Name")).toString();
    if (!name.isEmpty())
        font.setFamily(name);
    bool ok = false;
    const int height = ini.value(QStringLiteral("Label10.Font.Height")).toInt(&ok);
    if (ok && height > 0 && height < 400)
        font.setPixelSize(height);
    if (ini.contains(QStringLiteral("Label10.Font.Style")))
        applyStyleText(font, ini.value(QStringLiteral("Label10.Font.Style")).toString());
    Label10->setFont(font);
    const QColor colour(ini.value(QStringLiteral("Label10.Font.Color")).toString());
    if (colour.isValid())
        Label10->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    Label10->setProperty("charset", ini.value(QStringLiteral("Label10.Font.Charset"), 1).toInt());
    ini.endGroup();
}

void TFm_main::saveSettings()
{
    for (TJvDBUltimGrid *grid : {JvDBUltimGrid1, JvDBUltimGrid2})
        registry::writeString(gridKey, grid->objectName(), grid->layoutText());

    // Written beside the old file and renamed over it, so a crash never leaves half a file.
    // Keys of other sections that a site put there are kept.
    const QString path = iniFilePath();
    const QString temp = path + QStringLiteral(".new");
    QFile::remove(temp);
    // A malformed line would make the ini reader refuse to write the file at all: only the
    // lines that parse are carried over, and if the reader still finds fault, the file starts
    // afresh with the title's keys.
    if (!copyParsableLines(path, temp))
        return;
    if (QSettings(temp, QSettings::IniFormat).status() != QSettings::NoError)
        QFile::remove(temp);
    {
        QSettings ini(temp, QSettings::IniFormat);
        ini.beginGroup(iniGroup);
        ini.setValue(QStringLiteral("Label10.Caption"), Label10->text());
        const QFont font = ui::DesignScale::designFont(Label10);
        ini.setValue(QStringLiteral("Label10.Font.Name"), font.family());
        ini.setValue(QStringLiteral("Label10.Font.Charset"),
                     Label10->property("charset").isValid() ? Label10->property("charset").toInt() : 1);
        ini.setValue(QStringLiteral("Label10.Font.Color"), labelColour(Label10).name());
        ini.setValue(QStringLiteral("Label10.Font.Height"),
                     font.pixelSize() > 0 ? font.pixelSize() : font.pointSize());
        ini.setValue(QStringLiteral("Label10.Font.Style"), styleText(font));
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError) {
            QFile::remove(temp);
            return;
        }
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(temp);
}
