#include "tools/PasswordPrompt.h"

#include "platform/data/PostgresDriver.h"
#include "tools/Commands.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal as it was before echo was turned off, put back however the reading ends.
termios savedTerminal;
volatile std::sig_atomic_t echoOff = 0;

void RestoreEcho() {
    if (echoOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        echoOff = 0;
    }
}

// Ctrl+C while the password is typed: the terminal gets its echo back before the tool ends.
void RestoreAndEnd(int signal) {
    RestoreEcho();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line typed without echo; false at the end of the input.
bool ReadHidden(const QString& prompt, QString& password) {
    std::fputs((prompt + QStringLiteral(": ")).toUtf8().constData(), stderr);
    std::fflush(stderr);
    if (tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        termios hidden = savedTerminal;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        hidden.c_lflag |= ECHONL;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &hidden) == 0)
            echoOff = 1;
    }
    void (*oldInt)(int) = std::signal(SIGINT, RestoreAndEnd);
    void (*oldTerm)(int) = std::signal(SIGTERM, RestoreAndEnd);
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        line.push_back(char(c));
    RestoreEcho();
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    if (c == EOF && line.empty()) {
        std::fputs("\n", stderr);
        return false;
    }
    password = QString::fromUtf8(line.data(), int(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return true;
}

} // namespace

void AskPasswordsOnTerminal() {
    if (!isatty(STDIN_FILENO))
        return;
    SetPasswordProvider([](const TPasswordRequest& request, QString& password) {
        if (request.Refused)
            PrintError(QStringLiteral("Пароль не подошёл."));
        return ReadHidden(request.Prompt(), password);
    });
}
