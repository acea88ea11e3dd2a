#pragma once

#include <QString>
#include <functional>
#include <memory>

class TApplication;
class TForm2;

// Told of each step of start-up as it is done, with the splash window: "shown",
// "advanced", "created Form1", "created AboutBox", "created Form3", "hidden".
using StartupWatcher = std::function<void(const QString& step, TForm2& splash)>;

// Start-up up to the message loop: puts up the splash window, creates the main window, the
// about box and the respondent dialog through the application while the bar advances by 25
// before each and once after, then hides the splash. Returns the hidden splash window, which
// the caller keeps until the program ends.
std::unique_ptr<TForm2> StartUp(TApplication& application, const StartupWatcher& watch = {});

// The application object, made so that a desktop without a graphical session (no display
// to connect to) ends the program with a message in Russian on standard error and status 1,
// where Qt would print its own words and abort.
std::unique_ptr<TApplication> MakeApplication(int& argc, char** argv);

// The whole program: start-up, then the message loop until the main window closes. A
// failure outside the windows' creation handlers stops start-up and is shown; the program
// then ends with status 1.
int RunProgram(TApplication& application);
