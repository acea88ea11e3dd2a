/*
 * Runs a job on a worker thread while a modal dialog on the calling thread shows its progress
 * until it ends. The job reports through TWindowProgress, whose counters are atomics and whose
 * caption and waiting call are under a mutex, and a 50 ms timer in TProgressForm reads them. A
 * cancel goes the other way, as a flag the job meets at its next Begin, Step or CheckCancelled.
 * What the job throws is caught on the worker and thrown again by RunJob after the join.
 */
#include "windows/progress.h"

#include "jobs/PendingFile.h"
#include "windows/files.h"

#include <QCloseEvent>
#include <QLocale>
#include <thread>

namespace {

// Russian digit groups: «129 529».
QString Count(qint64 count) {
    return QLocale(QLocale::Russian).toString(count);
}

} // namespace

void TWindowProgress::Begin(const QString& caption, qint64 total) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        caption_ = caption;
    }
    done_ = 0;
    total_ = total;
    CheckCancelled();
}

void TWindowProgress::Step(qint64 count) {
    done_ += count;
    CheckCancelled();
}

void TWindowProgress::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    caption_.clear();
}

void TWindowProgress::CheckCancelled() {
    // The flag is never reset, so after a cancel each further Begin or Step throws too, even one
    // made while the job is undoing its work.
    if (cancelled_)
        throw ECancelled(QStringLiteral("Отменено."));
}

QString TWindowProgress::Text() const {
    QString caption;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        caption = caption_;
    }
    if (caption.isEmpty())
        return caption;
    const qint64 total = total_;
    // A job may step past the total it gave; the count is capped, so 1,050 of 1,000 reads as 1,000
    // of 1,000.
    const qint64 done = total > 0 ? std::min<qint64>(done_, total) : done_.load();
    if (total > 0)
        return QStringLiteral("%1: %2 из %3").arg(caption, Count(done), Count(total));
    return QStringLiteral("%1: %2").arg(caption, Count(done));
}

int TWindowProgress::Permille() const {
    const qint64 total = total_;
    if (total <= 0)
        return -1;
    // Multiplied before dividing, since whole numbers would otherwise give 0 until the end:
    // 129,529 of 400,000 gives 323.
    return int(std::min<qint64>(done_, total) * 1000 / total);
}

void TWindowProgress::OnWindowThread(const std::function<void()>& call) {
    std::unique_lock<std::mutex> lock(mutex_);
    callFailure_ = nullptr;
    // Only the address is kept, which is enough because this method does not return before
    // AnswerWaitingCall has cleared it. On the window's own thread the wait would never end, as
    // that thread does the clearing.
    waitingCall_ = &call;
    answered_.wait(lock, [this] { return waitingCall_ == nullptr; });
    if (callFailure_)
        std::rethrow_exception(std::exchange(callFailure_, nullptr));
}

void TWindowProgress::AnswerWaitingCall() {
    // The call may show a box, whose loop comes back here on the next tick.
    if (calling_)
        return;
    const std::function<void()>* call = nullptr;
    {
        // The lock covers only the reading of the pointer: while the call shows a box, timer ticks
        // go on to Text, which takes the same mutex on this thread.
        std::lock_guard<std::mutex> lock(mutex_);
        call = waitingCall_;
    }
    if (call == nullptr)
        return;
    calling_ = true;
    std::exception_ptr failure;
    try {
        (*call)();
    } catch (...) {
        failure = std::current_exception();
    }
    calling_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callFailure_ = failure;
        waitingCall_ = nullptr;
    }
    answered_.notify_all();
}

TProgressForm::TProgressForm(const QString& title, TWindowProgress& progress)
    : TForm(nullptr), progress_(progress) {
    SetUpDialog(*this, "ProgressForm", title, 420, 112);

    Label1 = new TLabel(this);
    Label1->SetName("Label1");
    Label1->SetAutoSize(false);
    Label1->SetBounds(16, 16, 388, 20);
    Label1->SetCaption(title + "...");
    ProgressBar1 = new TProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->SetBounds(16, 44, 388, 18);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(1000);
    ProgressBar1->setTextVisible(false);
    Button1 = new TButton(this);
    Button1->SetName("Button1");
    Button1->SetCaption("Отмена");
    Button1->SetBounds(316, 76, 88, 26);
    Button1->SetCancel(true);
    Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

    // A few times a second is smooth enough for a bar and costs the window nothing.
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

void TProgressForm::Button1Click(TObject* sender) {
    progress_.Cancel();
    Button1->SetEnabled(false);
    Label1->SetCaption("Отмена...");
}

void TProgressForm::ShowUntilEnded() {
    timer_.start();
    ShowModal();
    timer_.stop();
}

void TProgressForm::JobEnded() {
    ended_ = true;
    // The worker must not touch the widgets, so the closing is queued to the window's thread;
    // ended_ is set first for that call to find.
    QMetaObject::invokeMethod(
        this, [this] { ShowProgress(); }, Qt::QueuedConnection);
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    if (ended_) {
        TForm::closeEvent(event);
        return;
    }
    // The dialog goes when the job has stopped, not before.
    event->ignore();
    if (!progress_.Cancelled())
        Button1Click(this);
}

void TProgressForm::ShowProgress() {
    if (ended_) {
        if (Modal())
            SetModalResult(mrOk);
        return;
    }
    // Answered even after a cancel, or the job would stay blocked in OnWindowThread and never
    // reach its next check.
    progress_.AnswerWaitingCall();
    if (progress_.Cancelled())
        return;
    const QString text = progress_.Text();
    if (!text.isEmpty() && text != Label1->Caption())
        Label1->SetCaption(text);
    const int permille = progress_.Permille();
    // A phase without a known length shows the moving bar.
    ProgressBar1->SetMax(permille < 0 ? 0 : 1000);
    if (permille >= 0 && permille != ProgressBar1->Position())
        ProgressBar1->SetPosition(permille);
}

bool RunJob(const QString& title, const std::function<void(TWindowProgress&)>& job) {
    TWindowProgress progress;
    TProgressForm form(title, progress);
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            job(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        form.JobEnded();
    });
    form.ShowUntilEnded();
    // After the join the worker no longer uses form or progress, and failure can be read without a
    // lock.
    worker.join();
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ECancelled&) {
        return false;
    }
    return true;
}

bool RunFileJob(const QString& title, bool& replace,
                const std::function<void(TWindowProgress&)>& job) {
    for (;;) {
        try {
            return RunJob(title, job);
        } catch (const EFileExists& there) {
            // replace is the caller's own variable, which the job has to read for the second run
            // to differ. If the file is still reported with it set, the error is passed on, so the
            // job runs twice at most.
            if (replace)
                throw;
            if (!MayReplace(there.Path()))
                return false;
            replace = true;
        }
    }
}
