// SPDX-License-Identifier: GPL-2.0-or-later
// The folder copier: one file, or the entries of a folder matching a mask, listed in a memo.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TFileCopyNew;

// Progress of the file being copied, in percent of its blocks read and written.
using TCopyProgressEvent = std::function<void(TFileCopyNew *Sender, quint16 read, quint16 written)>;
// Asked before an existing target file is replaced; CanOverride starts false.
using TOnOverriding = std::function<void(TFileCopyNew *Sender, bool &CanOverride)>;
// Asked for an existing target file before OnOverriding; true keeps the file as it is: nothing is
// copied, the entry is listed "Kept - " and counts as done.
using TKeepExisting = std::function<bool(TFileCopyNew *Sender, const QString &Target)>;
// Receives every error text; nothing else reports them.
using TOnError = std::function<void(TFileCopyNew *Sender, const QString &ErrorMsg)>;

// Paths use '/' as the only separator. SourceFile is a file path, or a folder path followed by a
// mask containing '*' ("/dist/app/*"); in folder copies only the folder part of TargetFile counts.
// Events run synchronously on the caller's thread. No failure raises an exception or shows a box.
class TFileCopyNew : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString SourceFile READ SourceFile WRITE setSourceFile)
    Q_PROPERTY(QString TargetFile READ TargetFile WRITE setTargetFile)
    Q_PROPERTY(bool IncludeSubFolders READ IncludeSubFolders WRITE setIncludeSubFolders)
    Q_PROPERTY(bool ShowProgressOnMemo READ ShowProgressOnMemo WRITE setShowProgressOnMemo)

public:
    static constexpr qint64 BlockSize = 16384;

    explicit TFileCopyNew(QObject *owner = nullptr);
    ~TFileCopyNew() override;

    const TCopyProgressEvent &OnCopyProgress() const { return onCopyProgress_; }
    void setOnCopyProgress(TCopyProgressEvent handler) { onCopyProgress_ = std::move(handler); }
    const TOnOverriding &OnOverriding() const { return onOverriding_; }
    void setOnOverriding(TOnOverriding handler) { onOverriding_ = std::move(handler); }
    const TKeepExisting &KeepExisting() const { return keepExisting_; }
    void setKeepExisting(TKeepExisting handler) { keepExisting_ = std::move(handler); }
    const TOnError &OnError() const { return onError_; }
    void setOnError(TOnError handler) { onError_ = std::move(handler); }

    QString SourceFile() const { return sourceFile_; }
    void setSourceFile(const QString &path) { sourceFile_ = path; }
    QString TargetFile() const { return targetFile_; }
    void setTargetFile(const QString &path) { targetFile_ = path; }
    bool IncludeSubFolders() const { return includeSubFolders_; }
    void setIncludeSubFolders(bool on) { includeSubFolders_ = on; }
    // Borrowed; a memo destroyed while set simply counts as not set.
    QPlainTextEdit *Memo() const { return memo_; }
    void setMemo(QPlainTextEdit *memo) { memo_ = memo; }
    bool ShowProgressOnMemo() const { return showProgressOnMemo_; }
    void setShowProgressOnMemo(bool on) { showProgressOnMemo_ = on; }

    // Runs the copy described by SourceFile and TargetFile.
    void Execute();

    // One level of a copy; calls itself for subfolders. True on success.
    bool CopyFiles(const QString &source, const QString &target);

    // True when the file was copied.
    bool CopyOneFile(const QString &source, const QString &target);

    void ShowProgress(const QString &line);
    void ReportError(const QString &text);

private:
    bool copyFolder(const QString &source, const QString &target);
    void reportProgress(quint16 read, quint16 written);
    void appendToMemo(const QString &line);

    QString sourceFile_;
    QString targetFile_;
    bool includeSubFolders_ = false;
    // Only while CopyOneFile runs.
    std::unique_ptr<char[]> FBuffer;
    QPointer<QPlainTextEdit> memo_;
    bool showProgressOnMemo_ = true;
    TCopyProgressEvent onCopyProgress_;
    TOnOverriding onOverriding_;
    TKeepExisting keepExisting_;
    TOnError onError_;
};
