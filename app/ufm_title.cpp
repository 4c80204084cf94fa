// SPDX-License-Identifier: GPL-2.0-or-later
// The splash window that shows "title.jpg" while the station loads.
#include "app/ufm_title.h"

#include "app/JvWidgets.h"
#include "records/JpegFiles.h"
#include "platform/shell/ModulePath.h"

#include <QFile>

Tfm_title::Tfm_title(QWidget *parent)
    : TFm_Base(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen)
{
    setObjectName(QStringLiteral("fm_title"));
    resize(878, 640);
    JvSpecialImage1 = new TJvSpecialImage(this);
    JvSpecialImage1->setObjectName(QStringLiteral("JvSpecialImage1"));
    FormCreate();
}

QString Tfm_title::titlePicturePath()
{
    return shell::moduleFolder() + QStringLiteral("title.jpg");
}

void Tfm_title::FormCreate()
{
    TFm_Base::FormCreate();
    QImage picture;
    const QString path = titlePicturePath();
    if (QFile::exists(path)) {
        // A damaged splash picture only costs the splash, never the start.
        try {
            picture = records::JpegToBitmap(path);
        } catch (const records::FileError &) {
            picture = QImage();
        }
    }
    if (!picture.isNull())
        JvSpecialImage1->setBitmap(picture);
    // The window takes the picture's size (0 x 0 when nothing was loaded).
    resize(picture.size());
    JvSpecialImage1->setGeometry(rect());
    centreOnScreen();
}
