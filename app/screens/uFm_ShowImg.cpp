// SPDX-License-Identifier: GPL-2.0-or-later
// The picture viewer: one picture large, its colour negative, and saving a copy under a new name.
#include "app/screens/uFm_ShowImg.h"

#include "analysis/MeasureOverlay.h"
#include "records/JpegFiles.h"
#include "app/screens/Bitmaps.h"
#include "app/screens/ClipPlayer.h"
#include "app/screens/MeasureText.h"
#include "app/screens/PictureBox.h"
#include "app/uTavo_const.h"
#include "platform/ui/CentreOnScreen.h"
#include "platform/ui/DesignScale.h"
#include "platform/shell/AtomicFile.h"
#include "platform/ui/UiService.h"
#include "platform/ui/WaitCursor.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int viewerWidth = 640;
constexpr int viewerHeight = 480;

} // namespace

TFm_ShowImg::TFm_ShowImg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Fm_ShowImg"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setMaximumSize(878, 480);

    JvSpecialImage1 = new PictureBox(this);
    JvSpecialImage1->setObjectName(QStringLiteral("JvSpecialImage1"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(DisplayText(s3D));
    N1->setObjectName(QStringLiteral("N1"));
    N1->setCheckable(true);
    N2 = PopupMenu1->addAction(DisplayText(sSaveAs));
    N2->setObjectName(QStringLiteral("N2"));
    JvSpecialImage1->setContextMenu(PopupMenu1);

    connect(N1, &QAction::triggered, this, &TFm_ShowImg::N1Click);
    connect(N2, &QAction::triggered, this, &TFm_ShowImg::N2Click);
    connect(JvSpecialImage1, &PictureBox::clicked, this, &TFm_ShowImg::JvSpecialImage1Click);

    N3 = PopupMenu1->addAction(DisplayText(sMeasure));
    N3->setObjectName(QStringLiteral("N3"));
    N3->setCheckable(true);
    connect(N3, &QAction::triggered, this, &TFm_ShowImg::N3Click);
    // After the colour negative has redrawn the picture, the marks go back over it.
    connect(N1, &QAction::triggered, this, &TFm_ShowImg::showMeasurement);

    CloseButton = new QToolButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setText(QStringLiteral("\u2715"));
    CloseButton->setToolTip(DisplayText(sClose) + QStringLiteral(" (Esc)"));
    CloseButton->setAccessibleName(DisplayText(sClose));
    connect(CloseButton, &QToolButton::clicked, this, &TFm_ShowImg::close);

    // The size limits cut the designed 800 x 600 to 800 x 480; the entries then set 640 x 480.
    resize(800, 600);
    JvSpecialImage1->setGeometry(rect());
}

void TFm_ShowImg::placeIn(const QRect &available)
{
    if (available.isEmpty())
        return;
    // The whole station's design fits the area at this factor; the viewer takes the same.
    factor_ = ui::DesignScale::fitting(QSize(1024, 768), available.size());
    setMaximumSize((QSizeF(878, 480) * factor_).toSize());
    QRect frame(QPoint(), (QSizeF(viewerWidth, viewerHeight) * factor_).toSize());
    frame.moveCenter(available.center());
    setGeometry(frame);
    layOutControls();
}

void TFm_ShowImg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layOutControls();
}

void TFm_ShowImg::layOutControls()
{
    JvSpecialImage1->setGeometry(rect());
    const int side = int(std::lround(26 * factor_));
    const int margin = int(std::lround(4 * factor_));
    CloseButton->setGeometry(width() - side - margin, margin, side, side);
    QFont font = CloseButton->font();
    font.setPixelSize(std::max(1, int(std::lround(14 * factor_))));
    CloseButton->setFont(font);
    CloseButton->raise();
}

void TFm_ShowImg::preparePicture(const QImage &picture, const QByteArray &jpeg, bool stretch,
                                 bool withMenu)
{
    {
        ui::WaitCursor wait;
        resize(viewerWidth, viewerHeight);
        JvSpecialImage1->setGeometry(0, 0, viewerWidth, viewerHeight);
        ui::centreOnScreen(this);
        JvSpecialImage1->setStretch(stretch);
        source_ = picture.copy();
        jpeg_ = jpeg;
        inverted_ = false;
        N1->setChecked(false);
        displayed_ = source_;
        JvSpecialImage1->setPicture(displayed_);
    }
    // Designed to stay on top, shown as an ordinary window.
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (!withMenu)
        JvSpecialImage1->setContextMenu(nullptr);
}

void TFm_ShowImg::setInverted(bool on)
{
    inverted_ = on;
    // Always made afresh from the source picture, so switching off gives its colours back.
    QImage rendered = workingBitmap(source_);
    if (inverted_)
        complementColours(rendered);
    displayed_ = rendered;
    jpeg_.clear(); // from now on the viewer holds a bitmap
    JvSpecialImage1->setPicture(displayed_);
}

void TFm_ShowImg::N1Click()
{
    // The action toggled its own check mark before this runs.
    setInverted(N1->isChecked());
}

void TFm_ShowImg::N2Click()
{
    const QString fileName = ui::saveFileName(this, DisplayText(sSaveAs), QString(),
                                              QStringLiteral("*.jpg (*.jpg)"));
    if (fileName.isEmpty())
        return;
    savePictureAs(fileName);
}

void TFm_ShowImg::JvSpecialImage1Click()
{
    close();
}

void TFm_ShowImg::N3Click()
{
    // The action toggled its own check mark before this runs.
    showMeasurement();
}

void TFm_ShowImg::showMeasurement()
{
    if (!N3->isChecked()) {
        JvSpecialImage1->setPicture(displayed_);
        return;
    }
    if (!measurement_) {
        ui::WaitCursor wait;
        measurement_ = analysis::measureLoops(source_, StationUmPerPixel());
    }
    JvSpecialImage1->setPicture(analysis::drawMeasurement(displayed_, *measurement_, MeasureLines(*measurement_)));
}

const QImage &TFm_ShowImg::shownPicture() const
{
    return JvSpecialImage1->picture();
}

void TFm_ShowImg::savePictureAs(const QString &fileName)
{
    // The name decides the format: ".bmp" a bitmap, anything else (".jpg", ".jpeg", no extension)
    // a JPEG, so that no file ever carries bytes its name denies. A JPEG held unchanged is
    // written as it was loaded.
    QByteArray bytes;
    QString failure;
    try {
        if (QFileInfo(fileName).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            if (!QImageWriter(&buffer, "BMP").write(workingBitmap(displayed_)))
                failure = QStringLiteral("The picture cannot be encoded as a bitmap");
        } else {
            bytes = holdsJpeg() ? jpeg_ : records::EncodeJpeg(displayed_);
        }
    } catch (const records::FileError &e) {
        failure = e.message();
    }

    if (failure.isEmpty()) {
        shell::AtomicFile file(fileName);
        // An unfinished file is dropped; whatever was at that name stays as it was. A client's
        // picture is the operator's alone, as in the picture folder.
        if (!file.open(0600) || !file.write(bytes.constData(), std::size_t(bytes.size())) || !file.commit())
            failure = file.errorString();
    }
    if (!failure.isEmpty())
        ui::reportError(DisplayText(sFileNotWritten) + QLatin1Char('\n') + failure, this);
}

bool TFm_ShowImg::setClip(const QString &path)
{
    delete ClipPlayer1;
    ClipPlayer1 = new ClipPlayer(this); // owned by the viewer
    ClipPlayer1->setGeometry(0, height() - 36, width(), 36);
    connect(ClipPlayer1, &ClipPlayer::frameShown, this, [this](const QImage &frame) { JvSpecialImage1->setPicture(frame); });
    if (!ClipPlayer1->open(path)) {
        delete ClipPlayer1;
        ClipPlayer1 = nullptr;
        JvSpecialImage1->setPicture(shownPicture());
        return false;
    }
    ClipPlayer1->show();
    ClipPlayer1->raise();
    return true;
}

void ShowPicture(const QImage &bitmap, bool withMenu, const QString &clip)
{
    TFm_ShowImg viewer;
    viewer.preparePicture(bitmap, QByteArray(), true, withMenu);
    if (!clip.isEmpty())
        viewer.setClip(clip);
    viewer.placeIn(ui::DesignScale::availableArea());
    viewer.exec();
}

void ShowPicture(const QByteArray &jpeg, const QImage &decoded, bool withMenu, const QString &clip)
{
    QImage pixels = decoded;
    if (pixels.isNull()) {
        try {
            pixels = records::JpegToBitmap(jpeg);
        } catch (const records::FileError &e) {
            // A damaged picture is not shown at all rather than half grey.
            ui::reportError(DisplayText(sPicturesUnreadable) + QLatin1Char('\n') + e.message());
            return;
        }
    }
    TFm_ShowImg viewer;
    viewer.preparePicture(pixels, jpeg, true, withMenu);
    if (!clip.isEmpty())
        viewer.setClip(clip);
    viewer.placeIn(ui::DesignScale::availableArea());
    viewer.exec();
}

void ShowBitmap(const QImage &bitmap, bool stretch, bool withMenu)
{
    TFm_ShowImg viewer;
    viewer.preparePicture(bitmap, QByteArray(), stretch, withMenu);
    viewer.placeIn(ui::DesignScale::availableArea());
    viewer.exec();
}
