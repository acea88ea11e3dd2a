// The program body: start-up behind the splash window, then the main window's message loop.
#include "app/startup.h"
#include "platform/forms/Application.h"

int main(int argc, char** argv) {
    const std::unique_ptr<TApplication> application = MakeApplication(argc, argv);
    return RunProgram(*application);
}
