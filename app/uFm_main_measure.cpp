// SPDX-License-Identifier: GPL-2.0-or-later
// TFm_main: measurements kept with the pictures, Confirm from the viewer and comparison, their marks.
#include "app/uFm_main.h"

#include "analysis/MeasurementDocument.h"
#include "app/AppLog.h"
#include "app/JvWidgets.h"
#include "app/screens/MeasureSession.h"
#include "texts/uTavo_const.h"
#include "platform/ui/UiService.h"
#include "records/uDm.h"

#include <QLabel>

namespace {

// Builds a record that is always marked confirmed, stamped with the loop engine version and the
// current UTC time, with the measurement serialized by measurementDocument. A pending slot passes
// client 0 and an invalid day; attachPendingMeasurements fills in both at Save.
records::StoredMeasurement storedOf(const analysis::Measurement &m, int client, const QDate &day, int slot)
{
    records::StoredMeasurement s;
    s.clientId = client;
    s.day = day;
    s.slot = slot;
    s.confirmed = true;
    s.engineVersion = QLatin1String(analysis::kLoopEngineVersion);
    s.when = QDateTime::currentDateTimeUtc();
    s.umPerPixel = m.umPerPixel;
    s.document = analysis::measurementDocument(m);
    return s;
}

// An absent record gives an empty KeptMeasurement. A document that cannot be parsed leaves stored
// empty, so the viewer measures afresh.
KeptMeasurement keptOf(const std::optional<records::StoredMeasurement> &s)
{
    KeptMeasurement kept;
    if (!s)
        return kept;
    kept.stored = analysis::measurementFromDocument(s->document);
    if (!kept.stored)
        qCWarning(lcApp) << "the measurement kept with client" << s->clientId << s->day << "slot" << s->slot
                         << "cannot be read; the picture is measured afresh";
    // Confirmed needs both a readable document and the stored flag, so an unreadable confirmed
    // record shows as unconfirmed.
    kept.confirmed = kept.stored && s->confirmed;
    return kept;
}

// The green check of picture n (the slots, then the comparison's thumbnails after the frozen pane) in the top
// right of its frame, hidden until a confirmed measurement is kept with what the frame shows.
QLabel *makeMeasureMark(QWidget *frame, int n, int x)
{
    auto *mark = new QLabel(QStringLiteral("\u2713"), frame); // owned by the frame
    mark->setObjectName(QStringLiteral("MeasureMark%1").arg(n));
    mark->setAlignment(Qt::AlignCenter);
    mark->setGeometry(x, 4, 20, 16);
    mark->setStyleSheet(QStringLiteral("color: #40ff40; background: rgba(0, 0, 0, 160); font-size: 12px; font-weight: bold;"));
    mark->setToolTip(DisplayText(sConfirmedMeasurement));
    mark->hide();
    return mark;
}

} // namespace

// Looks up which picture the pane is and returns the measurement kept with it, together with a
// confirm callback that keeps a new one. Slots 1 to 6 and the comparison thumbnails after
// kFrozenPane are served; any other pane gets an empty result with no callback.
KeptMeasurement TFm_main::keptMeasurementFor(const TJvSpecialImage *pane)
{
    // Stays 0 when the pane is not among the pictures, which leads to an empty result below.
    int index = 0;
    for (int i = 1; i <= kLastThumbnail; ++i)
        if (JvSpecialImage[std::size_t(i)] == pane)
            index = i;
    // With no data module, no pane or an empty pane, the caller gets no stored measurement and no
    // confirm callback.
    if (!Dm || !pane || !pane->hasPicture())
        return {};

    // A comparison thumbnail: a stored picture of its side's day.
    if (index > kFrozenPane && index <= kLastThumbnail) {
        // For example, thumbnail kFrozenPane + kSlotCount + 2 gives k = kSlotCount + 2, so side 1
        // and slot 2.
        const int k = index - kFrozenPane;
        const int side = k <= kSlotCount ? 0 : 1;
        const int slot = side == 0 ? k : k - kSlotCount;
        const QDate day = compareDay_[std::size_t(side)];
        if (Dm->IsNewClient() || !day.isValid())
            return {};
        const int client = Dm->CurId();
        KeptMeasurement kept;
        // A read failure only logs: kept stays empty, but the confirm callback is still attached,
        // so a new measurement can be stored.
        try {
            kept = keptOf(Dm->Measurement(client, day, slot));
        } catch (const records::DbError &e) {
            qCWarning(lcApp) << "the stored measurement of" << day << "slot" << slot << "cannot be read:" << e.text();
        }
        // Client, day and slot are fixed when the viewer opens, so the callback stores to them
        // even if the window has moved on. It returns false after telling the operator the store
        // failed.
        kept.confirm = [this, client, day, slot](const analysis::Measurement &m) {
            try {
                Dm->StoreMeasurement(storedOf(m, client, day, slot));
                updateMeasureMarks(); // the thumbnail's mark, and the slot's when it shows that day
                return true;
            } catch (const records::DbError &e) {
                qCWarning(lcApp) << "shown to the operator:" << e.text();
                ui::reportError(DisplayText(sMeasurementNotStored) + QLatin1Char('\n') + e.text(), this);
                return false;
            }
        };
        return kept;
    }
    // The frozen pane, and any index this range excludes, has no measurement.
    if (index < 1 || index > 6)
        return {};

    const int slot = index;
    // The cache key identifies the exact picture shown. A pending measurement counts only while
    // the slot still shows that picture.
    const qint64 key = pane->picture().cacheKey();
    const auto &pending = pendingMeasurements_[std::size_t(slot)];
    // The picture stored for the day the slots show, unchanged since it was loaded.
    const bool stored = !Dm->IsNewClient() && slotsDay_.isValid() && !pane->unsaved() && !replacedWithClip_[std::size_t(slot)];
    KeptMeasurement kept;
    // A matching pending measurement wins over the stored one, since it is newer and not yet
    // saved.
    if (pending && pending->picture == key) {
        kept = keptOf(pending->stored);
    } else if (stored) {
        try {
            kept = keptOf(Dm->Measurement(Dm->CurId(), slotsDay_, slot));
        } catch (const records::DbError &e) {
            qCWarning(lcApp) << "the stored measurement of slot" << slot << "cannot be read:" << e.text();
        }
    }
    const int client = Dm->CurId();
    const QDate day = slotsDay_;
    kept.confirm = [this, stored, client, day, slot, key](const analysis::Measurement &m) {
        if (!stored) {
            // Kept with the slot until Save stores it with its picture.
            pendingMeasurements_[std::size_t(slot)] = PendingMeasurement{key, storedOf(m, 0, QDate(), slot)};
            updateMeasureMarks();
            return true;
        }
        try {
            Dm->StoreMeasurement(storedOf(m, client, day, slot));
        } catch (const records::DbError &e) {
            qCWarning(lcApp) << "shown to the operator:" << e.text();
            ui::reportError(DisplayText(sMeasurementNotStored) + QLatin1Char('\n') + e.text(), this);
            return false;
        }
        updateMeasureMarks();
        return true;
    };
    return kept;
}

// For each picture about to be saved, copies the slot's pending measurement onto it only if the
// picture's cache key still matches. It sets the current client and the given day in place of the
// placeholders. The pending entry itself is left as it is.
void TFm_main::attachPendingMeasurements(std::vector<records::DayPicture> &pictures, const QDate &day)
{
    for (records::DayPicture &p : pictures) {
        auto &pending = pendingMeasurements_[std::size_t(p.slot)];
        if (pending && pending->picture == p.picture.cacheKey()) {
            p.measurement = pending->stored;
            p.measurement->clientId = Dm->CurId();
            p.measurement->day = day;
        }
    }
}

// Creates the slot marks on the first call, then shows each slot's and each thumbnail's check from
// the pending measurements and from the days' stored ones.
void TFm_main::updateMeasureMarks()
{
    if (!JvPanel[1] || !Dm)
        return; // still being built
    if (!MeasureMark[1])
        for (int n = 1; n <= kSlotCount; ++n) {
            // Placed 48 pixels in from the right edge, clear of the clip mark that sits at width -
            // 24.
            MeasureMark[std::size_t(n)] = makeMeasureMark(JvPanel[std::size_t(n)], n, JvPanel[std::size_t(n)]->width() - 48);
        }
    // Indexed by slot; index 0 is unused, and a slot with no stored row stays false.
    std::array<bool, kSlotCount + 1> confirmed{};
    if (!Dm->IsNewClient() && slotsDay_.isValid()) {
        try {
            for (const records::StoredMeasurement &s : Dm->DayMeasurements(Dm->CurId(), slotsDay_))
                if (s.slot >= 1 && s.slot <= kSlotCount)
                    confirmed[std::size_t(s.slot)] = s.confirmed;
        } catch (const records::DbError &e) {
            qCWarning(lcApp) << "the day's measurements cannot be read:" << e.text();
        }
    }
    for (int n = 1; n <= kSlotCount; ++n) {
        const TJvSpecialImage *pane = JvSpecialImage[std::size_t(n)];
        const auto &pending = pendingMeasurements_[std::size_t(n)];
        bool has = false;
        // The pending measurement decides only while it matches the shown picture. Otherwise the
        // stored row counts only for the unchanged saved picture.
        if (pending && pane->hasPicture() && pending->picture == pane->picture().cacheKey())
            has = pending->stored.confirmed;
        else if (pane->hasPicture() && !pane->unsaved() && !replacedWithClip_[std::size_t(n)])
            has = confirmed[std::size_t(n)];
        MeasureMark[std::size_t(n)]->setVisible(has);
        MeasureMark[std::size_t(n)]->raise();
    }

    // The comparison's thumbnails carry the same mark.
    // Thumbnail kFrozenPane + n shows picture n of the first side's day, kFrozenPane + kSlotCount + n
    // picture n of the second's.
    std::array<std::array<bool, kSlotCount + 1>, 2> compared{};
    for (int side = 0; side < 2; ++side) {
        const QDate day = compareDay_[std::size_t(side)];
        if (Dm->IsNewClient() || !day.isValid())
            continue;
        try {
            for (const records::StoredMeasurement &s : Dm->DayMeasurements(Dm->CurId(), day))
                if (s.slot >= 1 && s.slot <= kSlotCount)
                    compared[std::size_t(side)][std::size_t(s.slot)] = s.confirmed;
        } catch (const records::DbError &e) {
            qCWarning(lcApp) << "the measurements of" << day << "cannot be read:" << e.text();
        }
    }
    for (int k = kFrozenPane + 1; k <= kLastThumbnail; ++k) {
        // Thumbnail k lives in frame k - 1. A missing frame stops all later thumbnails too.
        TJvPanel *frame = JvPanel[std::size_t(k - 1)];
        if (!frame)
            return; // still being built
        // Found by object name, so each frame gets its mark once, on the first update that reaches
        // it.
        auto *mark = frame->findChild<QLabel *>(QStringLiteral("MeasureMark%1").arg(k), Qt::FindDirectChildrenOnly);
        if (!mark)
            mark = makeMeasureMark(frame, k, frame->width() - 24);
        const int side = k <= kFrozenPane + kSlotCount ? 0 : 1;
        // For example, k = kFrozenPane + kSlotCount + 3 gives side 1 and slot 3.
        const int slot = k - kFrozenPane - side * kSlotCount;
        // An empty thumbnail hides its mark even when the day has a confirmed row for that slot.
        mark->setVisible(JvSpecialImage[std::size_t(k)]->hasPicture() && compared[std::size_t(side)][std::size_t(slot)]);
        mark->raise();
    }
}
