#pragma once

#include "jobs/JobProgress.h"

#include <QString>
#include <chrono>
#include <csignal>
#include <optional>

// Long work stops cleanly on Ctrl+C (and SIGTERM, SIGHUP): while a TInterruptWatch lives, the
// signal only sets a flag, and the work's next step throws EInterrupted, so that the owners
// of its temporary file and its transaction undo them on the way out. A second Ctrl+C ends
// the tool at once, as usual.
class EInterrupted : public ECancelled {
public:
    EInterrupted();
};

class TInterruptWatch {
public:
    TInterruptWatch();
    ~TInterruptWatch();
    TInterruptWatch(const TInterruptWatch&) = delete;
    TInterruptWatch& operator=(const TInterruptWatch&) = delete;

private:
    struct sigaction old_[3];
};

// Throws EInterrupted when a watched signal has come.
void CheckInterrupted();

// A progress bar on standard error when it is a terminal: what is done of the total, the rate
// and the time left, redrawn a few times a second. Nothing at all when standard error is a
// file or a pipe, so that scripts and logs get only the results. Every step also checks for
// Ctrl+C.
class TProgress {
public:
    TProgress(const QString& what, qint64 total);
    ~TProgress(); // clears the bar's line
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    void Step(qint64 count = 1);
    void SetTotal(qint64 total);
    // Clears the bar's line for a line of output; the next step draws the bar again.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    void Draw();

    QString what_;
    qint64 total_;
    qint64 done_ = 0;
    bool shown_;
    Clock::time_point started_;
    Clock::time_point nextDraw_;
};

// A job's progress on the terminal: each phase as a TProgress bar, and a cancel when a
// watched signal has come (while a TInterruptWatch lives).
class TTerminalProgress final : public TJobProgress {
public:
    void Begin(const QString& caption, qint64 total) override;
    void SetTotal(qint64 total) override;
    void Step(qint64 count = 1) override;
    void End() override;
    void CheckCancelled() override;
    // Before a line of output while a phase runs: its bar's line is cleared.
    void Clear();

private:
    std::optional<TProgress> bar_;
};
