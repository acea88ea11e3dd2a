#pragma once

#include "platform/data/Exceptions.h"

#include <QString>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

// Something is already under the name a job was to write, and the job was not told to replace
// it. The tool's message says how to (--force); a window asks the user again about Path().
class EFileExists : public Exception {
public:
    EFileExists(const QString& message, const QString& path) : Exception(message), path_(path) {}
    const QString& Path() const { return path_; }

private:
    QString path_;
};

// A file that appears under its name only when it is complete: it is written under a
// temporary name in the same folder and renamed at the end, so that an interrupted or failed
// command never leaves a partial file under the name the user gave. The temporary file is
// removed when the object goes without Commit. Exports and backups hold personal data, so the
// file is its owner's alone (mode 0600) from the start.
//
// A job killed outright (kill -9, a power cut) cannot remove its temporary file, ".NAME.XXXXXX"
// beside NAME, nor the "-journal" SQLite keeps beside it. The writing process holds an
// advisory lock (flock) on its temporary file for the object's whole life, which the system
// drops with the process however it ends; so the next job for the same name removes the
// temporary files of that name, its owner's, whose lock it can take: no live process holds
// them. A file just made and still empty is left for later, since its writer takes the lock
// a moment after making it.
class TPendingFile {
public:
    // Fails, naming the file, when it exists and replace is not set, when it is a folder, or
    // when nothing can be created in its folder.
    TPendingFile(const QString& path, bool replace);
    ~TPendingFile();
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    QString Path() const { return path_; }               // the final name
    QString TemporaryPath() const { return temporary_; } // empty, 0600, to be written
    // What was left by earlier jobs for this name and removed, said in a line; empty for none.
    QString LeftoversRemoved() const { return leftovers_; }

    // From now until Commit: what is written of the file goes to the disk as it comes and,
    // once there, leaves the system's cache (twice a second, on a thread of its own). A copy
    // as large as the memory would otherwise push out of the cache the very pages of the
    // database that its job still reads; it is read back from the disk if at all.
    void KeepOutOfCache();

    // Once the file is written in full: starts putting it on disk in the background, so that
    // the wait for the disk goes on while the file is read back and checked. Commit waits for
    // it; nothing may write the file after this.
    void StartFlush();

    // Puts the written file on disk and under its final name; a file that appeared there
    // meanwhile is replaced only with replace.
    void Commit();

private:
    QString path_;
    QString temporary_;
    bool replace_;
    QString leftovers_;
    int lock_ = -1; // the temporary file held open with its advisory lock
    bool committed_ = false;
    std::future<int> flushed_; // the errno of the flush StartFlush began, 0 when it went well
    // KeepOutOfCache's thread, stopped before the descriptor closes.
    std::mutex keeping_;
    std::condition_variable stopKeeping_;
    bool keptOut_ = false;
    std::thread keeper_;
    void StopKeeping();
};
