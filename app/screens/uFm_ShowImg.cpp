// SPDX-License-Identifier: GPL-2.0-or-later
// The picture viewer: one picture large, its colour negative, and saving a copy under a new name.
#include "app/screens/uFm_ShowImg.h"

#include "analysis/MeasureOverlay.h"
#include "analysis/clip/ClipFrames.h"
#include "records/JpegFiles.h"
#include "app/screens/Bitmaps.h"
#include "app/screens/ClipPlayer.h"
#include "app/screens/MeasureBar.h"
#include "app/screens/MeasureText.h"
#include "app/screens/PictureBox.h"
#include "app/AppLog.h"
#include "texts/uTavo_const.h"
#include "platform/ui/CentreOnScreen.h"
#include "platform/ui/DesignScale.h"
#include "platform/shell/StagedFile.h"
#include "platform/ui/UiService.h"
#include "platform/ui/WaitCursor.h"

#include <QAction>
#include <QBuffer>
#include <QShortcut>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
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

    FlowPanel = new QLabel(this);
    FlowPanel->setObjectName(QStringLiteral("FlowPanel"));
    FlowPanel->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 170); padding: 4px; }"));
    FlowPanel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FlowPanel->setTextFormat(Qt::PlainText);
    FlowPanel->hide();

    session_ = new MeasureSession(JvSpecialImage1, this);
    connect(session_, &MeasureSession::changed, this, &TFm_ShowImg::showMeasurement);
    measureBar_ = new MeasureBar(session_, MeasureBar::Rows::One, this); // owned by the viewer
    connect(measureBar_, &MeasureBar::remeasureClicked, this, &TFm_ShowImg::RemeasureButtonClick);
    connect(measureBar_, &MeasureBar::confirmClicked, this, &TFm_ShowImg::ConfirmButtonClick);
    measureBar_->hide();
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this); // owned by the viewer
    connect(undo, &QShortcut::activated, this, [this] {
        if (session_->editing())
            session_->undo();
    });
    auto *redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this); // owned by the viewer
    connect(redo, &QShortcut::activated, this, [this] {
        if (session_->editing())
            session_->redo();
    });

    // The size limits cut the designed 800 x 600 to 800 x 480; the entries then set 640 x 480.
    resize(800, 600);
    JvSpecialImage1->setGeometry(rect());
}

TFm_ShowImg::~TFm_ShowImg()
{
    // A measurement still running finishes on its own copies; its result goes nowhere.
    if (flowWatcher_)
        flowWatcher_->disconnect(this);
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
    const int side = int(std::lround(26 * factor_));
    const int margin = int(std::lround(4 * factor_));
    const int bar = int(std::lround(26 * factor_));
    if (measureBar_->isVisible()) {
        // Below the bar, in its proportions: every mark stays in sight and within reach.
        const int top = 2 * margin + bar;
        const QSize fit = size().scaled(QSize(width(), std::max(1, height() - top)), Qt::KeepAspectRatio);
        JvSpecialImage1->setGeometry((width() - fit.width()) / 2, top, fit.width(), fit.height());
    } else {
        JvSpecialImage1->setGeometry(rect());
    }
    CloseButton->setGeometry(width() - side - margin, margin, side, side);
    QFont font = CloseButton->font();
    font.setPixelSize(std::max(1, int(std::lround(14 * factor_))));
    CloseButton->setFont(font);
    CloseButton->raise();
    if (ClipPlayer1) {
        const int strip = int(std::lround(36 * factor_));
        ClipPlayer1->setGeometry(0, height() - strip, width(), strip);
    }
    QFont panelFont = FlowPanel->font();
    panelFont.setPixelSize(std::max(1, int(std::lround(12 * factor_))));
    FlowPanel->setFont(panelFont);
    FlowPanel->setMaximumWidth(width() - 2 * margin);
    FlowPanel->adjustSize();
    measureBar_->setGeometry(margin, margin, width() - side - 3 * margin, bar);
    measureBar_->raise();
    FlowPanel->move(margin, measureBar_->isVisible() ? 2 * margin + bar : margin);
    FlowPanel->raise();
}

void TFm_ShowImg::setKeptMeasurement(KeptMeasurement kept)
{
    kept_ = std::move(kept);
}

const analysis::Measurement *TFm_ShowImg::measurement() const
{
    return session_->active() ? &session_->current() : nullptr;
}

void TFm_ShowImg::ConfirmButtonClick()
{
    session_->confirm(kept_);
}

void TFm_ShowImg::RemeasureButtonClick()
{
    session_->startFrom(KeptMeasurement(), source_);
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
    // While the marks are corrected a click is a correction.
    if (session_->editing())
        return;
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
        session_->setEditing(false);
        measureBar_->hide();
        layOutControls();
        JvSpecialImage1->setPicture(displayed_);
        return;
    }
    if (!session_->active()) {
        const QSignalBlocker quiet(session_); // drawn below
        session_->startFrom(kept_, source_);
    }
    const analysis::Measurement &m = session_->current();
    session_->setEditing(m.measurable);
    measureBar_->refresh(kept_);
    if (!measureBar_->isVisible()) {
        measureBar_->show();
        layOutControls();
    }
    QStringList lines = MeasureLines(m);
    lines.prepend(MeasureStateText(session_->state()));
    JvSpecialImage1->setPicture(session_->render(displayed_, lines));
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
        shell::StagedFile file(fileName);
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
    delete ClipPlayer1; // with its Measure flow button
    FlowButton = nullptr;
    clipPath_.clear();
    flow_.reset();
    FlowPanel->hide();
    if (flowWatcher_) {
        // The former clip's measurement ends on its own; this clip's is another.
        flowWatcher_->disconnect(this);
        flowWatcher_->deleteLater();
        flowWatcher_ = nullptr;
        flowRunning_ = false;
    }
    ClipPlayer1 = new ClipPlayer(this); // owned by the viewer
    ClipPlayer1->setGeometry(0, height() - 36, width(), 36);
    connect(ClipPlayer1, &ClipPlayer::frameShown, this, [this](const QImage &frame) { JvSpecialImage1->setPicture(frame); });
    if (!ClipPlayer1->open(path)) {
        delete ClipPlayer1;
        ClipPlayer1 = nullptr;
        JvSpecialImage1->setPicture(shownPicture());
        return false;
    }
    clipPath_ = path;
    FlowButton = new QPushButton(DisplayText(sMeasureFlow)); // the strip owns it
    FlowButton->setObjectName(QStringLiteral("FlowButton"));
    FlowButton->setCheckable(true);
    FlowButton->setFocusPolicy(Qt::NoFocus);
    ClipPlayer1->addControl(FlowButton);
    connect(FlowButton, &QPushButton::clicked, this, &TFm_ShowImg::FlowButtonClick);
    layOutControls();
    ClipPlayer1->show();
    ClipPlayer1->raise();
    return true;
}

bool TFm_ShowImg::flowMeasuring() const
{
    return flowRunning_;
}

QString TFm_ShowImg::flowText() const
{
    return FlowPanel->isVisible() ? FlowPanel->text() : QString();
}

void TFm_ShowImg::showFlowLines(const QStringList &lines)
{
    FlowPanel->setText(lines.join(QLatin1Char('\n')));
    FlowPanel->show();
    layOutControls();
}

void TFm_ShowImg::FlowButtonClick()
{
    if (!FlowButton || flowMeasuring())
        return;
    if (!FlowButton->isChecked()) {
        FlowPanel->hide();
        return;
    }
    if (flow_) {
        showFlowLines(FlowLines(*flow_));
        return;
    }
    // About a second and a half of work for a 5 s clip: off the window's thread, on copies.
    if (!flowWatcher_) {
        flowWatcher_ = new QFutureWatcher<analysis::FlowMeasurement>(this);
        connect(flowWatcher_, &QFutureWatcherBase::finished, this, &TFm_ShowImg::flowMeasured);
    }
    const std::string path = QFile::encodeName(clipPath_).toStdString();
    const double umPerPixel = StationUmPerPixel();
    FlowButton->setEnabled(false);
    flowRunning_ = true; // until its result is taken: the future ends before the watcher tells it
    showFlowLines({DisplayText(sMeasuringFlow)});
    flowWatcher_->setFuture(QtConcurrent::run([path, umPerPixel] {
        std::string why;
        analysis::FlowMeasurement m = analysis::measureClipFile(path, umPerPixel, &why);
        if (!why.empty())
            qCWarning(lcApp) << QFile::decodeName(path.c_str()) << "read for its flow, ends early or cannot be read:"
                             << QString::fromStdString(why);
        return m;
    }));
}

void TFm_ShowImg::flowMeasured()
{
    flowRunning_ = false;
    flow_ = flowWatcher_->result();
    FlowButton->setEnabled(true);
    if (FlowButton->isChecked())
        showFlowLines(FlowLines(*flow_));
    else
        FlowPanel->hide();
}

void ShowPicture(const QImage &bitmap, bool withMenu, const QString &clip, KeptMeasurement kept)
{
    TFm_ShowImg viewer;
    viewer.preparePicture(bitmap, QByteArray(), true, withMenu);
    viewer.setKeptMeasurement(std::move(kept));
    if (!clip.isEmpty())
        viewer.setClip(clip);
    viewer.placeIn(ui::DesignScale::availableArea());
    viewer.exec();
}

void ShowPicture(const QByteArray &jpeg, const QImage &decoded, bool withMenu, const QString &clip,
                 KeptMeasurement kept)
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
    viewer.setKeptMeasurement(std::move(kept));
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
