// SPDX-License-Identifier: GPL-2.0-or-later
// The station's main window: live picture, six picture slots, the client strip and its overlays.
#pragma once

#include "records/CaptureSettings.h"
#include "records/RecordStore.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <memory>

class QAction;
class QCheckBox;
class QTimer;
class QToolButton;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class TCapturedBitmap;
class TClipRecorder;
class TDataSet;
class TFocusIndicator;
class TJvDBUltimGrid;
class TJvPanel;
class TJvSpecialImage;
class TJvTransparentButton;
class TPanel;
struct KeptMeasurement;
class TVideoCapture;
class QScreen;
enum class InterfaceLanguage;
namespace ui {
class DesignScale;
class WaitCursor;
}

// One window class; each chapter builds, captions, connects and handles its own controls:
//   uFm_main.cpp           the order of creation, the Exit button, guarded actions, keys, close
//   uFm_main_layout.cpp    the frame (title, window on the screen) and the control factory
//   uFm_main_live.cpp      live view, Freeze and Enter, the six slots, a lost or silent machine
//   uFm_main_clients.cpp   the client strip: new client, save, delete; the search overlay
//   uFm_main_history.cpp   the History and Comparison buttons, their overlays
//   uFm_main_menus.cpp     the pop-up menus (picture, strip, language) and the menu button
//   uFm_main_record.cpp    recording a clip into a slot
//   uFm_main_settings.cpp  grid layouts in the settings store, the title in vx.ini
//   uFm_main_status.cpp    the status line
//   uFm_main_undo.cpp      undo of the last delete
//   uFm_main_measure.cpp   measurements kept with the slots' pictures, and the slots' marks
class TFm_main : public QWidget
{
    Q_OBJECT
public:
    // The window's background and the frame of an unselected slot.
    static inline const QColor windowColour{128, 255, 255};

    // The picture slots, JvSpecialImage[1..kSlotCount]: three before, three after.
    static constexpr int kSlotCount = 6;
    // The pane of the frozen frame over the live area, JvSpecialImage[kFrozenPane].
    static constexpr int kFrozenPane = kSlotCount + 1;
    // The comparison's thumbnails follow it: two days of kSlotCount pictures.
    static constexpr int kLastThumbnail = kFrozenPane + 2 * kSlotCount;

    explicit TFm_main(QWidget *parent = nullptr);
    ~TFm_main() override;

    // --- components (Qt object names are the same) ---
    QLabel *Label10 = nullptr;  // title
    QLabel *Label11 = nullptr;
    QLabel *Label12 = nullptr;  // the day the slots show
    QLabel *Label5 = nullptr;   // "before"; right click opens the language menu
    QLabel *Label6 = nullptr;
    std::array<TJvPanel *, 19> JvPanel{};            // [1..18]
    // [1..19]: the slots, the frozen frame (kFrozenPane), then the comparison's thumbnails.
    std::array<TJvSpecialImage *, kLastThumbnail + 1> JvSpecialImage{};
    TVideoCapture *VideoCapture1 = nullptr;
    TPanel *Panel2 = nullptr;
    TJvTransparentButton *JvTransparentButton1 = nullptr; // Exit
    TJvTransparentButton *JvTransparentButton2 = nullptr; // Freeze / Live; its Tag is isFrozen()
    TJvTransparentButton *JvTransparentButton3 = nullptr; // Enter

    TPanel *Panel1 = nullptr; // client strip
    TJvTransparentButton *JvTransparentButton4 = nullptr;  // New client
    TJvTransparentButton *JvTransparentButton5 = nullptr;  // Client search
    TJvTransparentButton *JvTransparentButton12 = nullptr; // Comparison
    TJvTransparentButton *JvTransparentButton6 = nullptr;  // History
    TJvTransparentButton *JvTransparentButton7 = nullptr;  // Save
    TJvTransparentButton *JvTransparentButton8 = nullptr;  // Delete client
    QLabel *Label9 = nullptr;
    QFrame *Bevel1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;

    TPanel *Panel3 = nullptr; // client search
    QFrame *Bevel2 = nullptr;
    QLabel *Label7 = nullptr, *Label8 = nullptr;
    QLineEdit *Edit5 = nullptr, *Edit6 = nullptr;
    TJvTransparentButton *JvTransparentButton9 = nullptr;  // Search
    TJvTransparentButton *JvTransparentButton10 = nullptr; // Leave
    TJvDBUltimGrid *JvDBUltimGrid1 = nullptr;

    TPanel *Panel4 = nullptr; // history dates
    QLabel *Label13 = nullptr;
    TJvDBUltimGrid *JvDBUltimGrid2 = nullptr;
    TJvTransparentButton *JvTransparentButton11 = nullptr;

    TPanel *Panel5 = nullptr; // comparison
    QComboBox *JvComboBox1 = nullptr, *JvComboBox2 = nullptr;
    QLabel *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr, *Label17 = nullptr;
    std::array<TPanel *, 10> Panel{}; // [6..9]: strips holding the comparison check boxes
    std::array<QCheckBox *, 13> CheckBox{}; // [1..12]
    TJvTransparentButton *JvTransparentButton13 = nullptr; // Leave
    TJvTransparentButton *JvTransparentButton14 = nullptr; // Compare
    TJvTransparentButton *JvTransparentButton15 = nullptr; // Delete the first side's day

    QMenu *PopupMenu1 = nullptr;
    QAction *Delete1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr;
    QMenu *PopupMenu3 = nullptr;
    QAction *gb = nullptr, *tw = nullptr, *English1 = nullptr;

    // --- state ---
    QImage FrameBuffer;       // the last grabbed frame
    bool FrameArrived = false;
    TJvSpecialImage *SelectedImage = nullptr;

    // How long a freeze waits for the next frame.
    int frameWait_ms = 2000;

    // --- live view and slots ---
    // The frozen frame shows in the live area, Freeze reads Live: Enter takes it into a slot.
    bool isFrozen() const;
    void SelectSlot(int slot);
    // Arms the grab of the next frame and returns; false when no frame can come. The freeze
    // ends in VideoCapture1BitmapGrabbed, or after frameWait_ms without a frame.
    bool WaitForFrame();
    // A freeze is waiting for its frame.
    bool WaitingForFrame() const { return waitingForFrame_; }
    void HideLiveView();
    void RefreshClientView();
    void ClearSlots();
    bool NoSlotPictures() const;
    // True when a slot holds a picture entered from a frozen frame and not stored yet.
    bool HasUnsavedPictures() const;
    // Before the slots are emptied or replaced: true when nothing unsaved is in them or the
    // operator agreed to drop it (the question defaults to No).
    bool mayDropSlotPictures();
    // The day whose pictures the slots show: today, or the history overlay's day.
    QDate slotsDay() const { return slotsDay_; }

    // --- history and comparison ---
    void ShowHistoryDate(TDataSet *dataSet);
    void FillCompareDates(int clientId);
    void ClearCompareSide(int side);
    void LoadCompareThumbnail(int side, int picture, const QString &path);

    // --- clients ---
    bool ClientFieldsEmpty() const;
    // Save: the client (the current one with the fields as typed) with the pictures in the slots.
    void StoreSlotPictures(const records::Client &client);

    // --- handlers ---
    void FormKeyDown(int key);
    void JvTransparentButton1Click();
    void JvSpecialImage1Click(TJvSpecialImage *sender);
    void JvSpecialImage1DblClick(TJvSpecialImage *sender);
    void JvTransparentButton2Click();
    void JvTransparentButton3Click();
    void VideoCapture1BitmapGrabbed(const TCapturedBitmap &capturedImage);
    void VideoCapture1DeviceLost();
    void PopupMenu1Popup(TJvSpecialImage *pane);
    void Delete1Click();

    void JvTransparentButton4Click();
    void JvTransparentButton5Click();
    void JvTransparentButton9Click();
    void JvTransparentButton10Click();
    void JvDBUltimGrid1DblClick();
    void JvTransparentButton7Click();
    void JvTransparentButton8Click();

    void gbClick();
    void twClick();
    void English1Click();
    void N1Click();
    void N2Click();

    void JvTransparentButton6Click();
    void JvTransparentButton11Click();
    void JvTransparentButton12Click();
    void JvTransparentButton13Click();
    void JvComboBox1Change(QComboBox *sender);
    void ComparePics();
    void DeleteHistory();
    // The comparison window's entry; empty means CompareTwoPictures. Tests put a stand-in here
    // that drives the window without running it modally.
    std::function<bool(const QImage &, const QImage &, const QString &, bool)> compareTwoPictures;

    // The title's settings file, "vx.ini" in the program folder.
    static QString iniFilePath();

    // --- the window on the screen (uFm_main_layout.cpp) ---
    // The design size; the window shows it at any scale, in the middle of the window.
    static inline const QSize designSize{1024, 768};
    // The scale of the design in the window as it is now.
    const ui::DesignScale &designScale() const { return *scale_; }
    // Places the window, its frame included, in the middle of an available screen area, at the
    // largest size of the design's proportions that fits.
    void placeIn(const QRect &available);
    // Shows the window maximised on its screen, placed there for when it is restored; it follows
    // the window to another screen and a change of the screen's available area.
    void showOnScreen();

    // --- the camera's own features: errors, pulled out and put back, settings, focus ---
    // Over the live area while the machine is away, or there but sending no picture.
    QLabel *LabelAway = nullptr;
    TFocusIndicator *FocusIndicator1 = nullptr;   // sharpness of the live picture
    QAction *CameraSettings1 = nullptr;           // in PopupMenu2

    // --- The menu button of the client strip: every command of the pop-up menus, and more ---
    QToolButton *MenuButton = nullptr;
    QMenu *DeskMenu = nullptr;       // Backup, Restore, Camera settings, Undo, Language, Report, About
    QAction *Report1 = nullptr;      // the client's day in the slots as a PDF report
    QAction *About1 = nullptr;       // the version
    void Report1Click();
    void About1Click();

    // --- The status line (uFm_main_status.cpp): last save, last backup, camera, record store ---
    QLabel *StatusLine = nullptr;
    void updateStatusLine();
    // Save has stored the current client now.
    void noteClientSaved();
    // A backup of the data folder was written now (kept per data folder in the settings store).
    void noteBackupMade();
    // When the last backup of the data folder was made here; invalid when none is known.
    QDateTime lastBackup() const;
    // Days after the last backup at which the line asks for one: BackupReminderDays= in the
    // [Desk] section of venulux.conf, default 7.
    int backupReminderDays() const;

    // --- Undo of the last delete (a picture, a day, a client) ---
    QAction *Undo1 = nullptr;  // in PopupMenu2 and on the window (Ctrl+Z)
    void Undo1Click();
    // Undo1 is enabled while the data module holds a delete to put back.
    void updateUndo();
    QPointer<QWidget> cameraSettingsDialog;       // open "Camera settings" window, if any
    void VideoCapture1Aborted();
    // The preview's restart after an abort that came soon after another, once its wait is over.
    void restartAfterAbort();
    void VideoCapture1DeviceReturned();
    void VideoCapture1FrameRendered();
    void VideoCapture1Stalled();
    void CameraSettings1Click();
    // A client just loaded gets the camera settings locked for it, if any; the client before
    // gives its lock back (camerasettings::applyForClient).
    void applyCameraForClient();
    // Shows the away or no-picture text and the focus indicator (grey while no picture comes)
    // over the live area, as the state asks.
    void updateLiveArea();

    // --- recording a clip into the selected slot (uFm_main_record.cpp) ---
    TJvTransparentButton *JvTransparentButton16 = nullptr; // Record; while recording, Stop
    TClipRecorder *ClipRecorder1 = nullptr;
    // Record: the live stream for recordSeconds() into the selected slot; while recording,
    // stops it early with what was recorded.
    void JvTransparentButton16Click();
    // [Record] Seconds= of venulux.conf in the program folder: 5 by default, at most 30.
    double recordSeconds() const;
    // A small mark in the corner of each slot 1..6 that holds a clip (stored for the day the
    // slots show, or recorded and waiting for Save).
    std::array<QLabel *, kSlotCount + 1> ClipMark{};
    void updateClipMarks();
    // A recorded clip waiting for Save, per slot 1..6: a temporary in the picture folder.
    QString pendingClip(int slot) const { return pendingClips_[std::size_t(slot)]; }

    // --- measurements kept with the pictures (uFm_main_measure.cpp) ---
    // A small mark on each slot 1..6 whose picture has a confirmed measurement (stored for the
    // day the slots show, or confirmed and waiting for Save with its picture).
    std::array<QLabel *, kSlotCount + 1> MeasureMark{};
    void updateMeasureMarks();
    // The measurement of what a pane shows (a slot 1..6 or a comparison thumbnail), and how
    // Confirm keeps one: a stored picture's at once, a slot's waiting picture's at Save.
    KeptMeasurement keptMeasurementFor(const TJvSpecialImage *pane);
    // Save: the slots' waiting measurements go with their pictures (a slot whose picture changed
    // since it was confirmed drops it).
    void attachPendingMeasurements(std::vector<records::DayPicture> &pictures, const QDate &day);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // --- the chapters' parts, in the order the constructor makes them ---
    void buildTitle();          // uFm_main_layout.cpp
    void buildLiveView();       // uFm_main_live.cpp
    void buildExitButton();     // uFm_main.cpp
    void buildClientStrip();    // uFm_main_clients.cpp
    void buildHistoryButtons(); // uFm_main_history.cpp, into the client strip
    void buildSearchPanel();    // uFm_main_clients.cpp
    void buildHistoryPanel();   // uFm_main_history.cpp
    void buildComparePanel();   // uFm_main_history.cpp
    void buildMenus(InterfaceLanguage language); // uFm_main_menus.cpp
    void setUpCameraFeatures(); // uFm_main_live.cpp
    void addCameraMenu();       // uFm_main_menus.cpp
    void addUndoAction();       // uFm_main_undo.cpp
    void addDeskMenu();         // uFm_main_menus.cpp
    void buildStatusLine();     // uFm_main_status.cpp
    void addShortcuts();        // uFm_main.cpp

    // The frame of a picture pane: a slot's, a comparison thumbnail's.
    static inline const QColor slotFrameColour{Qt::green};

    // --- the control factory (uFm_main_layout.cpp): a named child at its design place ---
    template <typename T>
    static T *make(QWidget *parent, const char *name)
    {
        auto *w = new T(parent); // owned by its Qt parent
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    static QLabel *makeLabel(QWidget *parent, const char *name, int x, int y, int w = 100, int h = 22);
    static TJvTransparentButton *makeButton(QWidget *parent, const char *name, int x, int y);
    // maxLength: what the table column holds.
    static QLineEdit *makeEdit(QWidget *parent, const char *name, int x, int y, int w, int maxLength);
    static QFrame *makeBevel(QWidget *parent, const char *name, const QRect &r);
    static TPanel *makePanel(QWidget *parent, const char *name, const QColor &colour, const QRect &r,
                             bool bevelled);
    // What an operator control is connected to: its handler, run guarded.
    auto guardedHandler(void (TFm_main::*handler)())
    {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    }

    // The stored interface language, for the captions and Qt's own texts; set before any
    // control is made.
    InterfaceLanguage applyLanguage();
    void fitCheckBoxCaption(QCheckBox *box);
    void FormShow();
    // The tables of a background start are open (or known unusable): the window takes input.
    void tablesReady();

    void loadSettings();
    void saveSettings();

    void markLanguage(QAction *checked);
    // Freeze's Tag holds the state (0 live, 1 frozen), as the window has always kept it.
    void setFrozen(bool frozen);
    void frozenToLive();
    void showFrozenFrame();
    void tellNothingCaptured();
    void freezeTimedOut();
    void showInViewer(TJvSpecialImage *pane);
    // Runs an operator action; a failure that escapes it is shown in the standard error box
    // and the window stays as the action left it.
    void guarded(const std::function<void()> &action);
    // The standard error box: a lead line from a text slot (sActionFailed when empty), then the
    // details.
    void reportFailure(const QString &details, const std::string &lead = std::string());
    void leaveSearch();
    // Keys of the desk. Each returns whether it took the key.
    // Enter in a client field (Edit1..Edit4): the focus goes on to the next one.
    bool moveToNextClientField(QWidget *field);
    // Down in a search field: the focus goes into the results, on their first row when none is
    // current; not while the list is empty.
    bool enterSearchResults();
    // Escape: the open search, history or comparison overlay is left as by its Leave button.
    bool leaveOpenOverlay();

    // Keeps a restored window whole on the screen it is on (after a move or a change of panels).
    void keepOnScreen();
    QScreen *followedScreen_ = nullptr;

    QString lastSaved_;             // the status line's "saved" part, once a save was made
    bool serverAway_ = false;       // the last operation on the record server found it away
    QTimer *statusTimer_ = nullptr; // the days since the backup, once a minute

    std::unique_ptr<ui::DesignScale> scale_; // made once every control is built
    std::unique_ptr<ui::WaitCursor> busy_; // while the tables of the start are being opened
    bool settingsLoaded_ = false;
    bool settingsSaved_ = false;
    bool waitingForFrame_ = false;
    QTimer *frameTimer_ = nullptr; // the freeze's timeout: single shot, made by the first freeze
    // Aborts of the live stream that came each soon after the one before: one trouble, told
    // once, then restarted ever more slowly (the live area says meanwhile that no picture comes).
    int abortsInRow_ = 0;
    QElapsedTimer abortClock_;      // since the last abort
    QTimer *abortTimer_ = nullptr;  // the next restart: single shot, made by the first wait
    QDate slotsDay_; // set by RefreshClientView (today) and by the history overlay (its day)
    QPointer<TJvSpecialImage> popupPane_; // the pane the picture menu was opened on
    // What Save has just written, for the refresh right after it: client, day, slots 1..6.
    struct StoredPictures {
        int clientId = 0;
        QDate day;
        std::array<QImage, kSlotCount + 1> pictures;
    };
    StoredPictures justStored_;

    // --- history and comparison ---
    void deleteThumbnailFile(TJvSpecialImage *pane);
    // Moves one stored picture file of the current client to the trash; reports a failure.
    void trashPicture(const QDate &day, int slot);
    QMetaObject::Connection historyScroll_; // HistoryDays' after-scroll handler while history is open
    QMetaObject::Connection historyGrid_;   // the grid's current row moves HistoryDays
    std::array<QDate, 2> compareDay_;       // the day each comparison side was loaded with
    int cameraClient_ = -1;                 // the client applyCameraForClient last set the camera for

    // --- recording (uFm_main_record.cpp) ---
    void buildRecordButton();
    void setRecordCaption();
    void recordFinished();
    void updateRecordProgress();
    // Removes the slot's clip waiting for Save (its picture went or was replaced).
    void discardPendingClip(int slot);
    void discardPendingClips();
    // Save: the waiting clips go into the client's day beside its pictures.
    void storePendingClips(int custId, const QDate &day);
    std::array<QString, kSlotCount + 1> pendingClips_;
    // A confirmed measurement per slot 1..6 waiting for Save, with the picture it is of (its
    // QImage::cacheKey: a slot that shows another picture no longer counts it).
    struct PendingMeasurement {
        qint64 picture = 0;
        records::StoredMeasurement stored;
    };
    std::array<std::optional<PendingMeasurement>, kSlotCount + 1> pendingMeasurements_{};
    // Slots 1..6 whose stored picture of the day shown, one with a clip, an entered frame or a
    // recording replaced: Save sends that picture and its clip to the trash first.
    std::array<bool, kSlotCount + 1> replacedWithClip_{};
    records::CaptureSettings recordSettings_; // the camera's settings as a recording started
    void noteReplaced(int slot);
    int recordSlot_ = 0;
    QTimer *recordTimer_ = nullptr; // the seconds left on the button while recording
};
