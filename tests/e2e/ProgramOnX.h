#pragma once

#include "e2e/ChildProcess.h"
#include "e2e/XSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The real program on an X server of the test's own, with its configuration and data in a
// temporary folder. Each test gets a fresh folder, server and connection; whatever happens,
// the program and the server are killed and the folder removed at the end (the logs of both
// are printed first when the test failed).
//
// Skips the test only when no X server can be started on this machine at all.
class ProgramOnX : public ::testing::Test {
protected:
    static const std::string MainWindowTitle; // "Программа тестирования"
    static const std::string DialogTitle;     // "Свойства"
    static const std::string AppTitle;        // "Testing", the caption of plain and error boxes

    void SetUp() override;
    void TearDown() override;

    // testing-db with these arguments; its wait status (the test fails if it hangs).
    int RunTool(const std::vector<std::string>& arguments);
    void StartProgram();
    // The program's wait status once it has ended, within the timeout.
    std::optional<int> WaitProgramExit(std::chrono::milliseconds timeout);

    // Waits for the window of this title to have the focus (XSession::WaitForFocus), but
    // gives up when the program has ended or one of its boxes keeps the focus instead: a
    // test that goes wrong fails in a moment, not at the end of the timeout.
    bool WaitForFocus(const std::string& title, std::chrono::milliseconds timeout);
    // Polls a condition while the program runs; false as soon as the program ends, or a
    // box of the program keeps the focus.
    bool WaitWhileRunning(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout);

    std::string DatabasePath() const; // $XDG_DATA_HOME/testing/test.db
    // Every row of a query on the database file, read with sqlite3 directly, each value as
    // text ("" for null). Empty when the file or table is not there yet.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const;

    // What the test window list and focus look like now, for failure messages.
    std::string ScreenState();

    std::filesystem::path folder_;
    std::unique_ptr<XServer> server_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<ChildProcess> program_;

private:
    // The captions of the program's plain and error boxes and of its confirmations.
    static bool IsBoxTitle(const std::string& title);
    // True when a wait for the window of that title (empty for none) is hopeless.
    bool GiveUpWaiting(const std::string& awaited);
    std::optional<std::chrono::steady_clock::time_point> boxSince_;
    std::map<std::string, std::string> Environment() const;
    void PrintLog(const std::string& name) const;
};
