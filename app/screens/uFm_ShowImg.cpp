// SPDX-License-Identifier: GPL-2.0-or-later
// The picture viewer: one picture large, its colour negative, and saving a copy under a new name.
#include "app/screens/uFm_ShowImg.h"

#include "analysis/MeasureOverlay.h"
#include "analysis/clip/ClipFrames.h"
#include "records/JpegFiles.h"
#include "app/screens/Bitmaps.h"
#include "app/screens/ClipPlayer.h"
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
#include <QButtonGroup>
#include <QBuffer>
#include <QHBoxLayout>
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
    buildMeasureBar();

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
    JvSpecialImage1->setGeometry(rect());
    const int side = int(std::lround(26 * factor_));
    const int margin = int(std::lround(4 * factor_));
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
    const int bar = int(std::lround(26 * factor_));
    MeasureBar->setGeometry(margin, margin, width() - side - 3 * margin, bar);
    MeasureBar->raise();
    FlowPanel->move(margin, MeasureBar->isVisible() ? 2 * margin + bar : margin);
    FlowPanel->raise();
}

void TFm_ShowImg::buildMeasureBar()
{
    MeasureBar = new QWidget(this);
    MeasureBar->setObjectName(QStringLiteral("MeasureBar"));
    MeasureBar->setToolTip(DisplayText(sMeasureEditHelp));
    auto *row = new QHBoxLayout(MeasureBar); // owned by the bar
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto button = [this, row](const char *name, const QString &text, bool checkable) {
        auto *b = new QToolButton(MeasureBar); // owned by the bar
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setCheckable(checkable);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { color: white; background: rgba(0, 0, 0, 170); padding: 2px 3px; }"
                                        "QToolButton:checked { background: rgba(0, 120, 160, 220); }"
                                        "QToolButton:disabled { color: gray; }"));
        row->addWidget(b);
        return b;
    };
    ApexTool = button("ApexTool", DisplayText(sMarkApex), true);
    LimbTool = button("LimbTool", DisplayText(sLimbWidth), true);
    LoopTool = button("LoopTool", DisplayText(sLoopWidth), true);
    FindingTool = button("FindingTool", DisplayText(sMarkFinding), true);
    auto *tools = new QButtonGroup(MeasureBar); // owned by the bar
    tools->setExclusive(true);
    for (QToolButton *b : {ApexTool, LimbTool, LoopTool, FindingTool})
        tools->addButton(b);
    ApexTool->setChecked(true);
    connect(ApexTool, &QToolButton::clicked, this, [this] { session_->setTool(MeasureSession::Tool::Apex); });
    connect(LimbTool, &QToolButton::clicked, this, [this] { session_->setTool(MeasureSession::Tool::LimbWidth); });
    connect(LoopTool, &QToolButton::clicked, this, [this] { session_->setTool(MeasureSession::Tool::LoopWidth); });
    // The finding's kind is chosen from a small menu; the tool then marks that kind.
    auto *kinds = new QMenu(FindingTool); // owned by the button
    kinds->setObjectName(QStringLiteral("FindingKinds"));
    for (auto kind : {analysis::FindingKind::DilatedLoop, analysis::FindingKind::GiantLoop,
                      analysis::FindingKind::Microhaemorrhage, analysis::FindingKind::AvascularGap}) {
        QAction *a = kinds->addAction(QStringLiteral("[%1] ").arg(QLatin1String(analysis::findingMark(kind)))
                                      + FindingDisplayText(kind));
        a->setObjectName(QStringLiteral("Finding_") + QLatin1String(analysis::findingKey(kind)));
        connect(a, &QAction::triggered, this, [this, kind] {
            FindingTool->setChecked(true);
            session_->setTool(MeasureSession::Tool::Finding);
            session_->setFindingKind(kind);
        });
    }
    FindingTool->setMenu(kinds);
    FindingTool->setPopupMode(QToolButton::InstantPopup);
    row->addSpacing(6);
    UndoButton = button("UndoButton", DisplayText(sUndo), false);
    RedoButton = button("RedoButton", DisplayText(sRedo), false);
    connect(UndoButton, &QToolButton::clicked, session_, &MeasureSession::undo);
    connect(RedoButton, &QToolButton::clicked, session_, &MeasureSession::redo);
    row->addStretch(1);
    RemeasureButton = button("RemeasureButton", DisplayText(sMeasureAgain), false);
    ConfirmButton = button("ConfirmButton", DisplayText(sConfirmMeasurement), false);
    connect(RemeasureButton, &QToolButton::clicked, this, &TFm_ShowImg::RemeasureButtonClick);
    connect(ConfirmButton, &QToolButton::clicked, this, &TFm_ShowImg::ConfirmButtonClick);
    MeasureBar->hide();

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
    if (!session_->active() || !kept_.confirm)
        return;
    if (kept_.confirm(session_->current()))
        session_->markConfirmed();
}

void TFm_ShowImg::RemeasureButtonClick()
{
    ui::WaitCursor wait;
    session_->start(analysis::measureLoops(source_, StationUmPerPixel()), MeasureSession::State::Automatic);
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
        MeasureBar->hide();
        layOutControls();
        JvSpecialImage1->setPicture(displayed_);
        return;
    }
    if (!session_->active()) {
        const QSignalBlocker quiet(session_); // drawn below
        if (kept_.stored) {
            session_->start(*kept_.stored,
                            kept_.confirmed ? MeasureSession::State::Confirmed : MeasureSession::State::Automatic);
        } else {
            ui::WaitCursor wait;
            session_->start(analysis::measureLoops(source_, StationUmPerPixel()), MeasureSession::State::Automatic);
        }
    }
    const analysis::Measurement &m = session_->current();
    session_->setEditing(m.measurable);
    for (QToolButton *b : {ApexTool, LimbTool, LoopTool, FindingTool})
        b->setEnabled(m.measurable);
    UndoButton->setEnabled(session_->canUndo());
    RedoButton->setEnabled(session_->canRedo());
    ConfirmButton->setVisible(bool(kept_.confirm));
    ConfirmButton->setEnabled(session_->state() != MeasureSession::State::Confirmed);
    RemeasureButton->setVisible(bool(kept_.stored));
    if (!MeasureBar->isVisible()) {
        MeasureBar->show();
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
