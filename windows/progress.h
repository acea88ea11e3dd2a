#pragma once

#include "jobs/JobProgress.h"
#include "platform/forms/Forms.h"

#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

// How far a job on the worker thread has come, for the progress dialog on the window's
// thread: the job writes, the dialog reads a few times a second. A cancel asked in the
// dialog is thrown at the job's next step. OnWindowThread lets the job ask the user
// something (restore's confirmation) while it waits.
class TWindowProgress final : public TJobProgress {
public:
    void Begin(const QString& caption, qint64 total) override;
    void SetTotal(qint64 total) override { total_ = total; }
    void Step(qint64 count = 1) override;
    void End() override;
    void CheckCancelled() override;

    // Called on the job's thread: runs call on the window's thread and waits for it; what
    // call throws is thrown here.
    void OnWindowThread(const std::function<void()>& call);

    // The window's side.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    // «Выгрузка: 129 529 из 400 000»; empty between phases.
    QString Text() const;
    // Done steps in thousandths of the phase's total; -1 when the total is not known.
    int Permille() const;
    // Runs the call the job waits for, if there is one.
    void AnswerWaitingCall();

private:
    mutable std::mutex mutex_;
    QString caption_; // under mutex_
    std::atomic<qint64> total_{0};
    std::atomic<qint64> done_{0};
    std::atomic<bool> cancelled_{false};
    std::condition_variable answered_;
    const std::function<void()>* waitingCall_ = nullptr; // under mutex_
    std::exception_ptr callFailure_;                     // under mutex_
    bool calling_ = false;                               // the window's thread only
};

// The progress dialog: what the job is doing, a bar and «Отмена». It stays up until the job
// has ended: «Отмена», Esc and the close box ask the job to stop, and the dialog goes once
// the job has undone what it began.
class TProgressForm : public TForm {
    Q_OBJECT
public:
    TProgressForm(const QString& title, TWindowProgress& progress);

    TLabel* Label1 = nullptr;
    TProgressBar* ProgressBar1 = nullptr;
    TButton* Button1 = nullptr; // «Отмена»

    void Button1Click(TObject* sender);
    // Shows the dialog until JobEnded is called.
    void ShowUntilEnded();
    // From any thread.
    void JobEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowProgress();

    TWindowProgress& progress_;
    QTimer timer_;
    std::atomic<bool> ended_{false};
};

// Runs job on a worker thread with a database connection of its own, while the window shows
// the progress dialog and goes on repainting; returns when the job has ended and throws what
// it threw. False when the user stopped it (ECancelled, from «Отмена» or a question the job
// asked): the job has left nothing behind, and there is nothing more to say.
bool RunJob(const QString& title, const std::function<void(TWindowProgress&)>& job);

// RunJob for a job that writes a file under the name the user chose. A file that appeared under
// that name after the dialog's check (another program, another workstation) is replaced only
// when the user agrees again: then the job runs again with replace set. False also when the
// user keeps that file.
bool RunFileJob(const QString& title, bool& replace,
                const std::function<void(TWindowProgress&)>& job);
