/*
 * Gives each test a temporary folder and an X server of its own, then runs the real program and
 * the database tool against them. Both get the same Environment, so what RunTool stores is what
 * the program and Rows find. The waits poll a condition and ask GiveUpWaiting between looks
 * whether going on makes sense, with boxSince_ carrying the time from one look to the next.
 * TearDown takes everything apart in reverse order.
 */
#include "e2e/ProgramOnX.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

const std::string ProgramOnX::MainWindowTitle = "Программа тестирования";
const std::string ProgramOnX::DialogTitle = "Свойства";
const std::string ProgramOnX::AppTitle = "Testing";

void ProgramOnX::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "testing-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a temporary folder";
    // Set only after mkdtemp has filled in the pattern, so that a failure above leaves folder_
    // empty and TearDown removes nothing.
    folder_ = pattern;
    for (const char* sub : {"config", "data", "cache", "runtime"})
        std::filesystem::create_directory(folder_ / sub);
    chmod((folder_ / "runtime").c_str(), 0700);

    std::string whyNot;
    server_ = XServer::Start((folder_ / "xvfb.log").string(), whyNot);
    // Skipping returns from SetUp and the test body does not run, but TearDown still does, with x_
    // and program_ null.
    if (!server_)
        GTEST_SKIP() << "No X server for this test: " << whyNot;
    x_ = std::make_unique<XSession>(server_->DisplayName());
}

void ProgramOnX::TearDown() {
    // Has to come first: the logs lie in the folder removed below, and ScreenState needs the
    // connection and the program.
    if (HasFailure()) {
        std::cerr << "Screen at the end: " << (x_ ? ScreenState() : "no X connection") << "\n";
        PrintLog("program.log");
        PrintLog("tool.log");
        PrintLog("xvfb.log");
    }
    program_.reset(); // killed if still running
    x_.reset();
    server_.reset();
    // With an error code remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ignored;
    if (!folder_.empty())
        std::filesystem::remove_all(folder_, ignored);
}

void ProgramOnX::PrintLog(const std::string& name) const {
    std::ifstream log(folder_ / name);
    if (!log)
        return;
    std::stringstream text;
    text << log.rdbuf();
    std::cerr << "---- " << name << " ----\n" << text.str() << "---- end of " << name << "\n";
}

std::map<std::string, std::string> ProgramOnX::Environment() const {
    std::map<std::string, std::string> environment{
        {"XDG_CONFIG_HOME", (folder_ / "config").string()},
        {"XDG_DATA_HOME", (folder_ / "data").string()},
        {"XDG_CACHE_HOME", (folder_ / "cache").string()},
        {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
        {"QT_QPA_PLATFORM", "xcb"},
        // Keeps Qt from looking for an accessibility bus that this bare server lacks.
        {"NO_AT_BRIDGE", "1"},
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "0"}};
    if (server_)
        environment["DISPLAY"] = server_->DisplayName();
    return environment;
}

int ProgramOnX::RunTool(const std::vector<std::string>& arguments) {
    ChildProcess::Options options;
    options.arguments = arguments;
    options.environment = Environment();
    options.logFile = (folder_ / "tool.log").string();
    // Local to this call, so a tool that outlasts the wait is killed on return, and the caller
    // gets -1, which differs from the 0 of a clean exit.
    ChildProcess tool(TESTING_DB_PROGRAM, options);
    const auto status = tool.WaitExit(120s);
    EXPECT_TRUE(status.has_value()) << "testing-db did not end within 120 s";
    return status.value_or(-1);
}

void ProgramOnX::StartProgram() {
    ChildProcess::Options options;
    options.environment = Environment();
    options.logFile = (folder_ / "program.log").string();
    program_ = std::make_unique<ChildProcess>(TESTING_PROGRAM, options);
}

std::optional<int> ProgramOnX::WaitProgramExit(std::chrono::milliseconds timeout) {
    // Needs StartProgram first. It still gives the status when an earlier Running call has already
    // reaped the program, since ChildProcess keeps it.
    return program_->WaitExit(timeout);
}

bool ProgramOnX::IsBoxTitle(const std::string& title) {
    return title == AppTitle || title == "Confirm";
}

bool ProgramOnX::GiveUpWaiting(const std::string& awaited) {
    // Before StartProgram there is no program to have ended, so a null program_ does not stop a
    // wait.
    if (program_ && !program_->Running())
        return true;
    // A box that the keys just answered may still hold the focus for a moment; one that
    // stays is what the test is stuck on.
    const std::string focused = x_->FocusedTitle();
    // A box the test itself waits for is no obstacle, and once the focus is elsewhere the count
    // starts afresh.
    if (!IsBoxTitle(focused) || focused == awaited) {
        boxSince_.reset();
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!boxSince_)
        boxSince_ = now;
    // A box first seen at 0 s is tolerated at 1.9 s and ends the wait at 2.1 s. The count runs on
    // when one box gives way to another between two looks.
    return now - *boxSince_ > 2s;
}

bool ProgramOnX::WaitWhileRunning(const std::function<bool()>& condition,
                                  std::chrono::milliseconds timeout) {
    // A box noted during an earlier wait must not count against this one.
    boxSince_.reset();
    bool gaveUp = false;
    const bool held = WaitUntil(
        [&] {
            // Tested before giving up, so a condition that already holds counts even if the
            // program has just ended.
            if (condition())
                return true;
            // The lambda returns true to stop WaitUntil early, and gaveUp tells that apart from
            // success. The empty title matches no box, so here any box counts as an obstacle.
            gaveUp = GiveUpWaiting({});
            return gaveUp;
        },
        timeout);
    return held && !gaveUp;
}

bool ProgramOnX::WaitForFocus(const std::string& title, std::chrono::milliseconds timeout) {
    boxSince_.reset();
    bool gaveUp = false;
    const bool held = WaitUntil(
        [&] {
            // The zero timeout leaves the waiting to WaitUntil, so that GiveUpWaiting gets its
            // turn between looks.
            if (x_->WaitForFocus(title, 0ms))
                return true;
            gaveUp = GiveUpWaiting(title);
            return gaveUp;
        },
        timeout);
    return held && !gaveUp;
}

std::string ProgramOnX::DatabasePath() const {
    return (folder_ / "data" / "testing" / "test.db").string();
}

std::vector<std::vector<std::string>> ProgramOnX::Rows(const std::string& sql) const {
    std::vector<std::vector<std::string>> rows;
    if (!std::filesystem::exists(DatabasePath()))
        return rows;
    sqlite3* db = nullptr;
    // Read-only, so looking never creates the database file. SQLite can hand out a handle even
    // when opening fails, hence the close in that branch.
    if (sqlite3_open_v2(DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    // The program may be writing at this moment: wait for it rather than fail.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    // Preparing fails while the table does not exist yet. The result is then empty, and a polling
    // caller simply asks again.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                // Copied at once, because SQLite's text pointer is valid only until the next step.
                // Numbers arrive as text too, so a stored 0 compares as "0".
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Needs x_, which TearDown checks before calling this.
std::string ProgramOnX::ScreenState() {
    std::string state = "windows on screen:";
    for (const std::string& title : x_->VisibleTitles())
        state += " \"" + title + "\"";
    state += "; focus: \"" + x_->FocusedTitle() + "\"";
    if (program_)
        state += program_->Running() ? "; program running" : "; program ended";
    return state;
}
