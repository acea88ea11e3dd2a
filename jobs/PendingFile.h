#pragma once

#include <QString>
#include <future>

// A file that appears under its name only when it is complete: it is written under a
// temporary name in the same folder and renamed at the end, so that an interrupted or failed
// command never leaves a partial file under the name the user gave. The temporary file is
// removed when the object goes without Commit. Exports and backups hold personal data, so the
// file is its owner's alone (mode 0600) from the start.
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
    bool committed_ = false;
    std::future<int> flushed_; // the errno of the flush StartFlush began, 0 when it went well
};
