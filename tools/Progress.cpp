/*
 * Turns stop signals into exceptions and keeps one progress line up to date on standard error. The
 * signal handler only sets a flag shared by the whole process; the work meets it at its next step
 * or explicit check, which throws from ordinary code, so destructors run on the way out. The flag
 * is set only while a TInterruptWatch has its handler installed, and the watch puts the former
 * handlers back when it ends. TTerminalProgress owns at most one bar, and between phases its steps
 * still look at the flag.
 */
#include "tools/Progress.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The handler may write only an object of this type: it can run between any two instructions of
// the work.
volatile std::sig_atomic_t interrupted = 0;
const int watchedSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void NoteSignal(int signal) {
    interrupted = 1;
    // The next one is not waited for: the default action ends the tool.
    std::signal(signal, SIG_DFL);
}

// "1 234 567": thousands apart, as Russian texts write them.
QString Grouped(qint64 number) {
    QString digits = QString::number(number);
    // Going from the right keeps the smaller positions valid: 1234567 gets a space at 4, then at
    // 1. The space is a no-break one.
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(0x00A0));
    return digits;
}

// 3725 gives "1:02:05", 65 gives "1:05": hours appear only from 3600 seconds on.
QString Duration(qint64 seconds) {
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QChar('0'))
            .arg(seconds % 60, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

// The terminal's width in characters; 80 where it does not say.
int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

EInterrupted::EInterrupted()
    : ECancelled(QStringLiteral("Прервано: работа остановлена по сигналу, ничего не записано и не "
                                "изменено.")) {}

TInterruptWatch::TInterruptWatch() {
    // A signal noted under an earlier watch must not stop the work that starts now.
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the signal instead of failing with EINTR; the
    // work stops at its next check.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(watchedSignals[i], &action, &old_[i]);
}

TInterruptWatch::~TInterruptWatch() {
    for (int i = 0; i < 3; ++i)
        sigaction(watchedSignals[i], &old_[i], nullptr);
}

void CheckInterrupted() {
    if (interrupted != 0)
        throw EInterrupted();
}

TProgress::TProgress(const QString& what, qint64 total)
    : what_(what), total_(total), shown_(isatty(STDERR_FILENO) == 1), started_(Clock::now()),
      nextDraw_(started_) {
    if (shown_)
        Draw();
}

TProgress::~TProgress() {
    Clear();
}

void TProgress::Clear() {
    if (!shown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    nextDraw_ = Clock::now();
}

void TProgress::SetTotal(qint64 total) {
    total_ = total;
}

void TProgress::Step(qint64 count) {
    done_ += count;
    CheckInterrupted();
    if (shown_ && Clock::now() >= nextDraw_)
        Draw();
}

void TProgress::Draw() {
    const Clock::time_point now = Clock::now();
    nextDraw_ = now + std::chrono::milliseconds(200);
    const double seconds = std::chrono::duration<double>(now - started_).count();
    // No rate in the first 0.2 seconds: it would divide by almost nothing and give a wild
    // forecast.
    const double rate = seconds > 0.2 ? done_ / seconds : 0;
    // When more is done than was announced, the total follows it, so the time left is not negative
    // and the bar is not overfilled.
    const qint64 total = std::max(total_, done_);
    const QString counts = QStringLiteral(" %1 из %2").arg(Grouped(done_), Grouped(total));
    QString speed, left;
    if (rate > 0) {
        speed = QStringLiteral(", %1 в секунду").arg(Grouped(qint64(rate)));
        left = QStringLiteral(", осталось %1").arg(Duration(qint64((total - done_) / rate)));
    }
    // The line stays a column short of the terminal's width: a longer one wraps, and every
    // redraw would then leave a line behind. The bar narrows first, then the speed goes, and
    // on a terminal narrower still the line is cut.
    const int room = TerminalColumns() - 1;
    // Captures by reference, so the second call below counts the speed as gone once it is cleared.
    // The 3 stands for the space and the two brackets around the bar.
    const auto rest = [&] { return int(what_.size() + 3 + counts.size() + speed.size() + left.size()); };
    if (room - rest() < 10)
        speed.clear();
    // With room 79 and 60 characters of text the bar gets 19; with 72 only 7 would remain, so the
    // speed has been dropped first.
    const int width = std::clamp(room - rest(), 0, 30);
    const int filled = total > 0 ? int(width * done_ / total) : 0;
    QString line = QStringLiteral("%1 [%2%3]").arg(what_, QString(filled, QChar('#')),
                                                   QString(width - filled, QChar('.'))) +
                   counts + speed + left;
    line.truncate(room);
    line = QStringLiteral("\r") + line + QStringLiteral("\033[K");
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void TTerminalProgress::Begin(const QString& caption, qint64 total) {
    bar_.reset(); // one phase at a time
    bar_.emplace(caption, total);
}

void TTerminalProgress::SetTotal(qint64 total) {
    if (bar_)
        bar_->SetTotal(total);
}

void TTerminalProgress::Step(qint64 count) {
    if (bar_)
        bar_->Step(count);
    else
        CheckInterrupted();
}

void TTerminalProgress::End() {
    bar_.reset();
}

void TTerminalProgress::CheckCancelled() {
    CheckInterrupted();
}

void TTerminalProgress::Clear() {
    if (bar_)
        bar_->Clear();
}
