// SPDX-License-Identifier: GPL-2.0-or-later
// The data module: the current client and the operations the screens run on the record store.
#pragma once

#include "records/DataSet.h"
#include "records/DateFormats.h"
#include "records/Folders.h"
#include "records/RecordStore.h"
#include "records/SqlCipherDb.h"
#include "platform/shell/Trash.h"

#include <QDate>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QTimer;

namespace records {
class SqlCipherStore;
}

using TDayPicture = records::DayPicture;
using TStoredMeasurement = records::StoredMeasurement;

// One instance lives from start-up to program end (see Dm below). Errors of the record store
// during the run are records::DbError or FileError exceptions for the caller's error box.
class TDm : public QObject
{
    Q_OBJECT
public:
    // How the constructor opens the tables.
    enum class Open {
        Now,           // before the constructor returns
        InBackground,  // on a thread of their own; TablesReady tells when they are open
    };

    // Why the tables are not open after the start (the window tells the operator).
    enum class Problem {
        None,
        PictureFolder,  // the picture folder could not be made
        NoTables,       // the tables are missing, damaged, or the password is not theirs
        ServerAway,     // the record server could not be reached (RetryOpen tries again)
    };

    // Runs DataModuleCreate: folders, password, the station's tables. Failures leave the tables
    // closed and are kept in StartProblem(); nothing is thrown or shown.
    explicit TDm(QObject *parent = nullptr, Open open = Open::Now);
    // On another record store, opened now (tests of the screens; the server store).
    TDm(std::unique_ptr<records::RecordStore> store, records::StationFolders folders,
        QObject *parent = nullptr);
    ~TDm() override;  // DataModuleDestroy

    records::RecordStore &Store() { return *store_; }
    const records::RecordStore &Store() const { return *store_; }

    // The station's folders (each ends in a slash).
    const records::StationFolders &Folders() const { return folders_; }
    QString ProgramFolder() const { return folders_.program; }
    QString DataFolder() const { return folders_.data; }
    QString PictureFolder() const { return folders_.pictures; }

    // Why the tables did not open at the start, and the technical reason (never the password).
    Problem StartProblem() const { return problem_; }
    QString StartProblemDetail() const { return problemDetail_; }

    // The station's own tables, when they are the record store (else null): the tools and the
    // tests that look below the operations.
    records::SqlCipherDb *Database1 = nullptr;
    TTable *tbCust = nullptr;
    TTable *tbVx = nullptr;
    TQuery *QyCustNO = nullptr;

    // The data-sets the screens show, each opened by its operation below; they belong to the
    // data module and live as long as it does.
    TQuery &ClientSearch() { return *qyCust_; }     // SearchClients: clients by C_No, C_Name
    TQuery &HistoryDays() { return *query1_; }      // OpenHistoryDates: newest first (history grid)
    TQuery &CompareDays() { return *query2_; }      // OpenCompareDates: the same, for the comparison
    TQuery &DayPictures() { return *query3_; }      // OpenInspectionPictures: by M_Pics

    // The current client: the one loaded, or the one the last save stored; id 0 and empty
    // fields for a new client (ResetCurrentClient).
    const records::Client &CurrentClient() const { return current_; }
    int CurId() const { return current_.id; }
    // No stored client is loaded: a save adds one. (Tables reopened without a client also save
    // a new one, with IsNewClient false, as they always have.)
    bool IsNewClient() const { return isNew_; }

    void ResetCurrentClient();
    // Makes the stored client with this id the current one; false when there is none.
    bool LoadClient(int id);
    // Stores the client (id 0: a new one, else the stored one it updates) and makes it the
    // current client; the window hands the current client with the fields as typed. Raises
    // records::DbError (the current client stays as it was).
    void SaveClient(const records::Client &client);
    // The station's Save: the client's row and the day's pictures, in one transaction where the
    // store can. Raises as SaveClient and StoreDayPictures; a client stored before the pictures
    // failed is then the current one.
    void SaveClient(const records::Client &client, const QDate &day, const std::vector<TDayPicture> &pictures);
    // Deletes the current client's row and picture rows (its picture folder is the caller's).
    void DeleteCurrentClient();

    // ---- deletes that the operator can undo ----
    // What the last delete took away: the rows and the items that went to the trash.
    struct DeletedItems {
        // Replaced: pictures a Save replaced, that went to the trash with their clips.
        enum class Kind { Picture, Day, Client, Replaced } kind = Kind::Picture;
        int clientId = 0;
        QDate day;                                 // Picture, Day
        int slot = 0;                              // Picture
        std::optional<records::Client> client;     // Client: its row
        std::vector<records::PictureRow> rows;     // the picture rows deleted (Replaced: kept, named)
        std::vector<shell::TrashedItem> trashed;   // files and folders in the trash
    };
    // The current client's picture folder into the trash (under a name that tells whose it
    // is), then its row and picture rows. A folder that cannot go to the trash stays where it is;
    // the rows go regardless, as they always have.
    void TrashCurrentClient();
    // The pictures of one of the current client's days into the trash (their clips with them),
    // then the rows of those that went. Returns the paths that could not go (their rows stay).
    QStringList TrashDay(const QDate &day);
    // One picture of the current client into the trash (see RecordStore::pictureRemoved), and
    // the slot's clip with it. False, with both where they were, when they could not go.
    bool TrashPicture(const QDate &day, int slot);
    // Before a Save replaces these slots' pictures of a day: each one that has a clip goes to
    // the trash with it, so that no clip stays beside a picture that is not its own; their rows
    // stay for the new pictures. Undo puts them back, the pictures that replaced them going to
    // the trash in turn. Raises records::FileError, with every file where it was, when one
    // cannot go.
    void TrashReplacedPictures(const QDate &day, const std::vector<int> &slots);
    // The last of the deletes above, until the next one, CloseAllTables or the end of the
    // session; nullopt when there is none (or the store cannot put rows back).
    const std::optional<DeletedItems> &LastDelete() const { return lastDelete_; }
    // Puts the last delete back: files out of the trash to where they were, then the rows in
    // one transaction; the client becomes the current one. Raises records::DbError, or
    // records::FileError when a file cannot be put back (something is in its place, or it left
    // the trash); what was put back before the failure stays. Either way the delete can no
    // longer be undone.
    DeletedItems UndoLastDelete();
    bool ClientNoExists(const QString &no);
    void SearchClients(const QString &no, const QString &name);
    bool OpenHistoryDates(int custId);   // true when the client has NO inspection days
    bool OpenCompareDates(int custId);   // true when the client has NO inspection days
    bool OpenInspectionPictures(int custId, const QDate &day);  // true when there ARE rows

    // Stores the pictures of one day of a client: every picture is kept before the missing rows
    // are added in one transaction, so that an interruption leaves at worst a picture without
    // its row, never a row without its picture. Raises FileError or records::DbError; then no
    // row of this call is stored.
    void StoreDayPictures(int custId, const QDate &day, const std::vector<TDayPicture> &pictures);
    bool HasPicture(int custId, const QDate &day, int slot);
    // Deletes these picture rows of a day together.
    void DeletePictures(int custId, const QDate &day, const std::vector<int> &slots);
    // One picture's file went to the trash (see RecordStore::pictureRemoved).
    void PictureRemoved(int custId, const QDate &day, int slot) { store_->pictureRemoved(custId, day, slot); }
    // ---- measurements kept with the pictures (see RecordStore) ----
    // Stores the slot's measurement, replacing the one there. Raises records::DbError, storing
    // nothing, when the slot has no picture row.
    void StoreMeasurement(const TStoredMeasurement &m) { store_->storeMeasurement(m); }
    // The slot's measurement, nullopt when it has none. Raises records::DbError.
    std::optional<TStoredMeasurement> Measurement(int custId, const QDate &day, int slot)
    {
        return store_->measurement(custId, day, slot);
    }
    // The day's measurements, by slot. Raises records::DbError.
    std::vector<TStoredMeasurement> DayMeasurements(int custId, const QDate &day)
    {
        return store_->dayMeasurements(custId, day);
    }
    // Removes the slot's measurement (none there: nothing happens). Raises records::DbError.
    void DeleteMeasurement(int custId, const QDate &day, int slot) { store_->deleteMeasurement(custId, day, slot); }

    // Where the screens read a picture from, and a client's picture folder.
    QString PicturePath(int custId, const QDate &day, int slot) const;
    QString ClientPictureFolder(int custId) const;
    // A slot's clip, beside its picture: "<yyyymmdd>_<slot>.mkv". A file of the day like the
    // picture (backups carry it); removing the picture removes it too.
    QString ClipPath(int custId, const QDate &day, int slot) const;

    // Closes every data-set the operations opened and the store, so that both table files can
    // be copied or replaced. CompareDays and DayPictures keep the rows they hold (they can not
    // run again until ReopenTables).
    void CloseAllTables();
    // Opens the store again and loads its first client as the current one. Throws
    // records::DbError when it does not open.
    void ReopenTables();
    bool TablesOpen() const;
    // After a ServerAway start: tries to open the store again. True when it is open now; else
    // StartProblem() says why not. While the server stays away, the data module keeps looking
    // for it in the background (a probe on a thread of its own every kReconnect_ms, never on
    // the GUI thread) and opens the store when it answers (StoreReconnected).
    bool RetryOpen();
    static constexpr int kReconnect_ms = 3000;
    // An operation on the open store found its server away: looked for in the background as at
    // the start, and ServerAnswers is sent once it answers again.
    void ServerLost();
    bool ServerLostNow() const { return lost_; }
    // True from a background start until the tables are open (or found unusable); meanwhile
    // nothing may use the tables.
    bool TablesPending() const;
    // Finishes a background start now, waiting for the keys if need be (TablesReady is sent
    // from here). Nothing happens when no background start is pending.
    void WaitForTables();

    void DataModuleCreate();
    void DataModuleDestroy();
    // Deletes the picture rows of tbCust's current client inside its delete (the tables only).
    void tbCustBeforeDelete(TDataSet *dataSet);

Q_SIGNALS:
    // A background start has ended: the tables are open, or StartProblem() says why not.
    void TablesReady();
    // The server that was away at the start answered, and the store is open now.
    void StoreReconnected();
    // The server that an operation found away (ServerLost) answers again.
    void ServerAnswers();

private:
    void probeServer();
    void startProbing();
    void makeQueries();
    void tablesUnusable(const QString &why);

    Open open_ = Open::Now;
    TQuery *qyCust_ = nullptr;  // owned by the data module (Qt parent), as the three below
    TQuery *query1_ = nullptr;
    TQuery *query2_ = nullptr;
    TQuery *query3_ = nullptr;
    records::Client current_;
    bool isNew_ = true;
    records::StationFolders folders_;
    std::unique_ptr<records::RecordStore> store_;
    records::SqlCipherStore *tables_ = nullptr;  // store_ when it is the station's tables
    Problem problem_ = Problem::None;
    QString problemDetail_;
    std::optional<DeletedItems> lastDelete_;
    // Looking for a server that was away at the start. The probe thread reads only its own copy
    // of the settings; its answer comes back to the GUI thread as a queued call.
    QTimer *reconnect_ = nullptr;
    std::thread probe_;
    std::atomic<bool> probing_{false};
    bool lost_ = false;  // ServerLost, until the probe finds the server again
};

// The one data module, set by its constructor and cleared by its destructor.
extern TDm *Dm;
