#pragma once

#include "platform/data/Exceptions.h"

#include <QString>

// The user asked a job to stop. Thrown from a job's next step, so that the owners of its
// temporary file and its transaction undo them on the way out: a cancelled job leaves nothing.
class ECancelled : public Exception {
public:
    using Exception::Exception;
};

// How a long job shows how far it has come and learns that the user wants it stopped: the
// tool draws a bar on a terminal and watches for Ctrl+C, a window shows a progress dialog
// with a cancel button. A job goes through phases, one at a time (TJobPhase below).
class TJobProgress {
public:
    virtual ~TJobProgress() = default;

    // A phase starts: its caption ("Выгрузка") and how many steps it has (0 when not known).
    virtual void Begin(const QString& caption, qint64 total) = 0;
    // The phase learns how many steps it has after all.
    virtual void SetTotal(qint64 total) = 0;
    // count more steps are done; also throws ECancelled when the user asked to stop.
    virtual void Step(qint64 count = 1) = 0;
    // The phase is over: a bar or a dialog goes.
    virtual void End() = 0;
    // Throws ECancelled when the user asked to stop.
    virtual void CheckCancelled() = 0;
};

// For a caller that shows nothing and never cancels.
class TNoProgress final : public TJobProgress {
public:
    void Begin(const QString&, qint64) override {}
    void SetTotal(qint64) override {}
    void Step(qint64 = 1) override {}
    void End() override {}
    void CheckCancelled() override {}
};

// A phase for the length of a scope: ended also when the job fails or is cancelled.
class TJobPhase {
public:
    TJobPhase(TJobProgress& progress, const QString& caption, qint64 total) : progress_(progress) {
        progress_.Begin(caption, total);
    }
    ~TJobPhase() { progress_.End(); }
    TJobPhase(const TJobPhase&) = delete;
    TJobPhase& operator=(const TJobPhase&) = delete;

    void Step(qint64 count = 1) { progress_.Step(count); }
    void SetTotal(qint64 total) { progress_.SetTotal(total); }

private:
    TJobProgress& progress_;
};

// Who asked for a job: its messages name what that one has to act with, the tool's options
// or the window's controls.
enum class TAskedFrom { Tool, Window };
