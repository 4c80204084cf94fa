// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's recording: a clip of the live picture into the selected slot, stored by Save.
#include "app/uFm_main.h"

#include "app/AppLog.h"
#include "app/CaptureSetup.h"
#include "app/JvWidgets.h"
#include "texts/uTavo_const.h"
#include "capture/ClipRecorder.h"
#include "capture/VCap.h"
#include "platform/ui/UiService.h"
#include "records/CaptureSettings.h"
#include "records/uDm.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr double kDefaultRecord_s = 5;
constexpr double kMaxRecord_s = 30;

// A name backups know as a temporary (".<name>.<base-36>.tmp") and never pack; the window's
// next start removes one a crash left.
QString stagingName(const QDate &day, int slot)
{
    const QString random = QString::number(QRandomGenerator::global()->bounded(36 * 36 * 36 * 36 * 36), 36);
    return QStringLiteral(".%1_%2.mkv.%3.tmp").arg(day.toString(QStringLiteral("yyyyMMdd"))).arg(slot).arg(random);
}

// Renames from onto to (replacing it) and syncs to's folder, so that the clip stays after a crash.
bool renameInto(const QString &from, const QString &to, QString &why)
{
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (std::rename(src.constData(), dst.constData()) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(to).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

void tellRecordFailed(const QString &details, QWidget *parent)
{
    qCWarning(lcApp) << "shown to the operator:" << details;
    ui::reportError(DisplayText(sRecordFailed) + QLatin1Char('\n') + details, parent);
}

} // namespace

double TFm_main::recordSeconds() const
{
    const QString folder = Dm ? Dm->ProgramFolder() : QString();
    const QSettings conf(folder + QStringLiteral("venulux.conf"), QSettings::IniFormat);
    const QVariant setting = conf.value(QStringLiteral("Record/Seconds"));
    if (!setting.isValid())
        return kDefaultRecord_s;
    bool ok = false;
    const double value = setting.toString().trimmed().toDouble(&ok);
    if (ok && value > 0 && value <= kMaxRecord_s)
        return value;
    qCWarning(lcApp) << conf.fileName() << "[Record] Seconds" << setting.toString()
                     << "is not a time above 0 and at most" << kMaxRecord_s << "s; the default" << kDefaultRecord_s
                     << "applies";
    return kDefaultRecord_s;
}

void TFm_main::buildRecordButton()
{
    // Beside Freeze, in the live area's row of buttons.
    JvTransparentButton16 = new TJvTransparentButton(this); // owned by the window
    JvTransparentButton16->setObjectName(QStringLiteral("JvTransparentButton16"));
    JvTransparentButton16->setGeometry(JvTransparentButton2->x() - 163, JvTransparentButton2->y(),
                                       JvTransparentButton2->width(), JvTransparentButton2->height());
    JvTransparentButton16->setFont(JvTransparentButton2->font());
    connect(JvTransparentButton16, &QPushButton::clicked, this, [this] { guarded([this] { JvTransparentButton16Click(); }); });

    ClipRecorder1 = new TClipRecorder(this); // owned by the window
    ClipRecorder1->setObjectName(QStringLiteral("ClipRecorder1"));
    connect(ClipRecorder1, &TClipRecorder::finished, this, [this] { guarded([this] { recordFinished(); }); });
    for (int n = 1; n <= kSlotCount; ++n) {
        auto *mark = new QLabel(QStringLiteral("\u25B6"), JvPanel[n]); // owned by the slot's frame
        mark->setObjectName(QStringLiteral("ClipMark%1").arg(n));
        mark->setAlignment(Qt::AlignCenter);
        mark->setGeometry(JvPanel[n]->width() - 24, 4, 20, 16);
        mark->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 160); font-size: 11px;"));
        mark->hide();
        ClipMark[std::size_t(n)] = mark;
    }
    // Recordings a crash left unsaved: nothing records yet, so none of them is being written.
    if (Dm && !Dm->Folders().pictures.isEmpty()) {
        QDir pictures(Dm->Folders().pictures);
        for (const QString &name : pictures.entryList({QStringLiteral(".*.mkv.*.tmp")}, QDir::Files | QDir::Hidden))
            if (pictures.remove(name))
                qCInfo(lcApp) << "removed the unsaved recording" << pictures.filePath(name);
    }
    recordTimer_ = new QTimer(this);
    recordTimer_->setInterval(200);
    connect(recordTimer_, &QTimer::timeout, this, &TFm_main::updateRecordProgress);
    setRecordCaption();
}

void TFm_main::setRecordCaption()
{
    if (!JvTransparentButton16)
        return; // still being built
    if (ClipRecorder1->recording()) {
        const double left = std::max(0.0, ClipRecorder1->secondsWanted() - ClipRecorder1->secondsRecorded());
        JvTransparentButton16->setText(DisplayText(sStopRecording).arg(int(std::ceil(left))));
        JvTransparentButton16->setToolTip(DisplayText(sTipStopRecording));
    } else {
        JvTransparentButton16->setText(DisplayText(sRecord));
        JvTransparentButton16->setToolTip(DisplayText(sTipRecord));
    }
}

void TFm_main::JvTransparentButton16Click()
{
    if (ClipRecorder1->recording()) {
        ClipRecorder1->stop(); // finished() follows with what was recorded
        return;
    }
    if (recordSlot_ != 0)
        return; // a stopped recording is still being completed
    // Recorded from the live picture only, like Freeze.
    if (isFrozen() || waitingForFrame_ || !VideoCapture1->Previewing() ||
        VideoCapture1->Stalled() || VideoCapture1->isHidden()) {
        tellNothingCaptured();
        return;
    }
    if (!SelectedImage) {
        ui::messageBox(ui::Kind::Error, AppCaption(), DisplayText(sSelectPosition), ui::Buttons::Ok, this);
        return;
    }
    const int slot = SelectedImage->Tag;
    const QString folder = Dm->Folders().pictures;
    if (!QDir().mkpath(folder)) {
        reportFailure(folder, std::string());
        return;
    }
    const QString staging = folder + stagingName(QDate::currentDate(), slot);
    if (!ClipRecorder1->start(staging, recordSeconds()))
        return;
    if (!VideoCapture1->SetFrameTap(ClipRecorder1)) {
        ClipRecorder1->abandon();
        tellNothingCaptured();
        return;
    }
    recordSlot_ = slot;
    // The clip is of the live stream as the camera is set now; its picture says so as a frozen
    // frame does (the size is the frames' own, known at the end).
    recordSettings_ = camerasettings::current(VideoCapture1, 0, 0);
    qCInfo(lcApp) << "recording" << recordSeconds() << "s for slot" << slot;
    // Nothing else may change the live picture or the slots meanwhile.
    JvTransparentButton2->setEnabled(false);
    Panel1->setEnabled(false);
    recordTimer_->start();
    setRecordCaption();
}

void TFm_main::updateRecordProgress()
{
    // A stream that stops or stalls sends no more frames: the clip ends with what came.
    if (ClipRecorder1->recording() && (!VideoCapture1->Previewing() || VideoCapture1->Stalled()))
        ClipRecorder1->stop();
    setRecordCaption();
}

void TFm_main::recordFinished()
{
    VideoCapture1->SetFrameTap(nullptr);
    recordTimer_->stop();
    const int slot = std::exchange(recordSlot_, 0);
    JvTransparentButton2->setEnabled(true);
    Panel1->setEnabled(true);
    setRecordCaption();
    if (!ClipRecorder1->succeeded()) {
        tellRecordFailed(ClipRecorder1->error(), this);
        return;
    }
    if (slot < 1 || slot > kSlotCount)
        return;
    noteReplaced(slot);
    discardPendingClip(slot);
    pendingClips_[std::size_t(slot)] = ClipRecorder1->path();
    // The slot's picture is the clip's sharpest frame; both wait for Save.
    QImage picture = ClipRecorder1->sharpestFrame();
    records::CaptureSettings settings = recordSettings_;
    settings.width = picture.width();
    settings.height = picture.height();
    records::setCaptureSettings(picture, settings);
    JvSpecialImage[slot]->setBitmap(picture, true);
    updateClipMarks();
    qCInfo(lcApp) << "recorded" << ClipRecorder1->frames() << "frames for slot" << slot;
}

void TFm_main::discardPendingClip(int slot)
{
    QString &path = pendingClips_[std::size_t(slot)];
    if (!path.isEmpty())
        QFile::remove(path);
    path.clear();
    updateClipMarks();
}

void TFm_main::updateClipMarks()
{
    if (!ClipMark[1])
        return; // still being built
    const bool stored = Dm && !Dm->IsNewClient() && slotsDay_.isValid();
    for (int n = 1; n <= kSlotCount; ++n) {
        // A stored clip counts while its picture is in the slot.
        const bool has = !pendingClips_[std::size_t(n)].isEmpty() ||
                         (stored && !replacedWithClip_[std::size_t(n)] && JvSpecialImage[n]->hasPicture() &&
                          QFile::exists(Dm->ClipPath(Dm->CurId(), slotsDay_, n)));
        ClipMark[std::size_t(n)]->setVisible(has);
        ClipMark[std::size_t(n)]->raise();
    }
    updateMeasureMarks();
}

void TFm_main::noteReplaced(int slot)
{
    // Only the stored picture counts: one replaced twice before Save is noted once.
    if (!Dm || Dm->IsNewClient() || !slotsDay_.isValid() || !JvSpecialImage[slot]->hasPicture())
        return;
    if (QFile::exists(Dm->ClipPath(Dm->CurId(), slotsDay_, slot)))
        replacedWithClip_[std::size_t(slot)] = true;
}

void TFm_main::discardPendingClips()
{
    for (int n = 1; n <= kSlotCount; ++n)
        discardPendingClip(n);
}

void TFm_main::storePendingClips(int custId, const QDate &day)
{
    QStringList failed;
    for (int n = 1; n <= kSlotCount; ++n) {
        QString &staged = pendingClips_[std::size_t(n)];
        if (staged.isEmpty())
            continue;
        const QString target = Dm->ClipPath(custId, day, n);
        QString why;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !renameInto(staged, target, why)) {
            failed << target + QStringLiteral(": ") + why;
            QFile::remove(staged);
        }
        staged.clear();
    }
    if (!failed.isEmpty())
        tellRecordFailed(failed.join(QLatin1Char('\n')), this);
}
