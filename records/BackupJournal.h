// SPDX-License-Identifier: GPL-2.0-or-later
// The restore journal: the renames that put a checked restore in place, replayable after a crash.
#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace records {

// A restore stages every file in "<data>/.restore-XXXXXX/<n>" and checks them all. Its decision
// is the rename of the staged list to "<data>/.restore-journal"; from then on the restore is
// finished by replaying that journal, by the restore itself or, after a crash, by the next start
// of the station or of a tool. Before the journal exists nothing in the data folder has changed.
//
// Journal lines (paths relative to the data folder, never holding a control character):
//   venulux-restore 1
//   staging .restore-XXXXXX
//   move <n> <path>        staged file n goes to path
//   drop <path>            path is removed before any move (a replaced table's journal)
//   folder <path>          the folder is made (with its parents) before any move
//   end
namespace backupjournal {

// An exclusive lock on the data folder, held by a restore and by the recovery, so that two
// processes never stage, replay or clean up at the same time. Released by the destructor.
class FolderLock
{
public:
    explicit FolderLock(const QByteArray &root);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // false when another process holds it (or the folder cannot be opened).
    bool tryLock();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Writes the lines of a journal into a file of the staging folder.
class Writer
{
public:
    // path: the list file inside the staging folder; staging: the staging folder's own name.
    Writer(const QByteArray &path, const QByteArray &staging);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void move(int index, const QByteArray &relPath);
    void drop(const QByteArray &relPath);
    void folder(const QByteArray &relPath);
    // Ends the list and syncs it. Raises FileError.
    void close();

private:
    void line(const QByteArray &text);

    QByteArray path_;
    std::FILE *file_ = nullptr;
};

// Makes files and folders durable with one fsync each, many at a time: the file system then
// commits them together, where one after the other each would wait for the disk. Only what a
// restore wrote is synced, not the whole file system.
// \context Used from one thread; the workers only sync and close.
class Syncer
{
public:
    Syncer();
    ~Syncer(); // waits for the workers; descriptors not synced yet are closed
    Syncer(const Syncer &) = delete;
    Syncer &operator=(const Syncer &) = delete;

    // Takes over fd (a file or a folder opened for reading) and syncs and closes it. Blocks
    // while many are waiting, so the number of open descriptors stays small.
    void add(int fd, const QByteArray &path);
    // Opens path and adds it (a path that does not exist is skipped); raises FileError when it
    // cannot be opened.
    void addPath(const QByteArray &path);
    // Waits until everything added is on disk. Raises FileError naming the first path that
    // could not be synced.
    void finish();

private:
    void run();

    std::mutex mutex_; // Protects queue_, busy_, stop_ and failed_
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::pair<int, QByteArray>> queue_;
    int busy_ = 0;
    bool stop_ = false;
    QByteArray failed_;
    int failedErrno_ = 0;
    std::vector<std::thread> threads_;
};

// Makes the written list the journal of root (atomic rename, folder synced): the restore is
// decided. Raises FileError.
void commit(const QByteArray &root, const QByteArray &listPath);

// Replays root's journal when there is one: drops, moves still pending, a sync of every folder
// they touched, then removes the journal and its staging folder. Returns false when there was no journal. Raises FileError when
// the journal cannot be read or a rename fails (the journal is then kept for the next try).
// The caller holds the FolderLock.
bool replay(const QByteArray &root);

// Removes what interrupted runs left directly in root: staging folders no journal names, and
// temporary files no process is writing any more. The caller holds the FolderLock.
void removeLeftovers(const QByteArray &root);

// Removes a folder with the files (and folders) in it; failures are ignored.
void removeTree(const QByteArray &path);

// Removes path when it is one of our temporary files and no process is writing it (the writer
// holds a lock on it while it writes). Returns true when it was removed.
bool removeStaleTemporary(const QByteArray &path);

} // namespace backupjournal

} // namespace records
