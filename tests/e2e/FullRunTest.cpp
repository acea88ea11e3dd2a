// The whole program as a person uses it: the real executable on a real X server and a real
// database file made by testing-db, a respondent taken through the dialog and all 105
// questions by keys alone, and the stored record read back from the file.
#include "e2e/ProgramOnX.h"

#include <X11/keysym.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace {

constexpr int QuestionCount = 105;
constexpr int ScaleCount = 17;

using Points = std::map<int, std::array<int, 3>>; // question -> points of answers A, B, C

std::vector<std::string> SplitCsvLine(std::string line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::vector<std::string> cells;
    std::stringstream stream(line);
    std::string cell;
    while (std::getline(stream, cell, ','))
        cells.push_back(cell);
    return cells;
}

// The points of the sample content that testing-db loads, read from its CSV file on our
// own: numbers only, so plain comma splitting reads it exactly.
Points ReadSamplePoints() {
    const char* content = std::getenv("TESTING_CONTENT");
    if (!content)
        throw std::runtime_error("TESTING_CONTENT is not set");
    std::ifstream file(std::string(content) + "/Balls.csv");
    if (!file)
        throw std::runtime_error(std::string("cannot read ") + content + "/Balls.csv");
    std::string line;
    std::getline(file, line);
    const std::vector<std::string> header = SplitCsvLine(line);
    auto column = [&](const std::string& name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return i;
        throw std::runtime_error("Balls.csv has no column " + name);
    };
    const size_t question = column("Question"), a = column("A1"), b = column("B1"),
                 c = column("C1");
    Points points;
    while (std::getline(file, line)) {
        const std::vector<std::string> cells = SplitCsvLine(line);
        if (cells.empty())
            continue;
        points[std::stoi(cells.at(question))] = {std::stoi(cells.at(a)), std::stoi(cells.at(b)),
                                                 std::stoi(cells.at(c))};
    }
    return points;
}

// The answer given to a question: 0, 1 or 2 for the first, second, third. Every answer
// is used on every scale (17 and 3 share no factor).
int ChosenAnswer(int question) {
    return (question * 2) % 3;
}

int ScaleOf(int question) {
    const int scale = question % ScaleCount;
    return scale == 0 ? ScaleCount : scale;
}

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

const char* const StoredRecord =
    "select FIO, Gender, Birthday, Status, S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12, "
    "S13, S14, S15, S16, S17, Balls from Employer";

class FullRunTest : public ProgramOnX {};

TEST_F(FullRunTest, RespondentTakesTheWholeTestByKeysAlone) {
    const std::string name = "Петров И.С.";
    const std::string profession = "инженер-технолог";
    const int day = 15, month = 3, yearsBack = 35; // 15 March, 35 years ago
    const Points points = ReadSamplePoints();
    ASSERT_EQ(points.size(), static_cast<size_t>(QuestionCount));

    ASSERT_EQ(RunTool({"init"}), 0) << "testing-db init failed";
    x_->AddKeysFor(name + profession);
    StartProgram();

    // Start-up: the splash, then the main window with the keyboard.
    ASSERT_TRUE(WaitForFocus(MainWindowTitle, 30s))
        << "the main window did not come up with the focus; " << ScreenState();
    EXPECT_EQ(x_->VisibleTitles(), std::vector<std::string>{MainWindowTitle})
        << "only the main window should be on screen after start-up";

    // "&Начать тестирование..." by its shortcut brings up the respondent dialog.
    x_->PressKey(XK_F3);
    ASSERT_TRUE(WaitForFocus(DialogTitle, 30s))
        << "F3 did not bring up the dialog with the focus; " << ScreenState();
    const int year = CurrentYear() - yearsBack;

    // The name field has the focus first; the lists follow in tab order, each starting on
    // its first entry, and Down moves one entry.
    x_->Type(name);
    x_->PressKey(XK_Tab);
    x_->PressKey(XK_Down); // "Женский"
    x_->PressKey(XK_Tab);
    x_->PressKeyTimes(XK_Down, day - 1);
    x_->PressKey(XK_Tab);
    x_->PressKeyTimes(XK_Down, month - 1);
    x_->PressKey(XK_Tab);
    x_->PressKeyTimes(XK_Down, yearsBack); // the list runs back from the current year
    x_->PressKey(XK_Tab);
    x_->Type(profession);
    x_->PressKey(XK_Return); // "ОК", the default button

    // The run stores the respondent with zero scores before it shows question 1.
    char birthday[32];
    std::snprintf(birthday, sizeof birthday, "%04d-%02d-%02d", year, month, day);
    std::vector<std::string> expected{name, "1", birthday, profession};
    expected.resize(4 + ScaleCount + 1, "0");
    ASSERT_TRUE(WaitWhileRunning([&] { return Rows(StoredRecord).size() == 1; }, 30s))
        << "no respondent record was stored after the dialog; " << ScreenState();
    EXPECT_EQ(Rows(StoredRecord), std::vector<std::vector<std::string>>{expected})
        << "the record stored when the run starts";
    ASSERT_TRUE(WaitForFocus(MainWindowTitle, 30s))
        << "the dialog did not give way to the first question; " << ScreenState();
    ASSERT_EQ(x_->CountVisible(DialogTitle), 0) << ScreenState();

    // Each question starts on its first answer; Down moves to the next, Enter answers.
    // The keys need no pacing here: the server hands them to the focused window in order,
    // and the program handles each on its one thread after the one before, so a key sent
    // while an answer is still being scored waits its turn, as a fast typist's would.
    std::array<int, ScaleCount + 1> scores{}; // [1..17]
    for (int question = 1; question <= QuestionCount; ++question) {
        // A box of any kind (a damaged-data message, an error) would take the keys.
        ASSERT_EQ(x_->FocusedTitle(), MainWindowTitle)
            << "before question " << question << "; " << ScreenState();
        const int answer = ChosenAnswer(question);
        x_->PressKeyTimes(XK_Down, answer);
        x_->PressKey(XK_Return);
        scores[ScaleOf(question)] += points.at(question)[answer];
    }
    // S1 to S17, then Balls: the sum of the scales.
    int total = 0;
    for (int scale = 1; scale <= ScaleCount; ++scale) {
        expected[3 + scale] = std::to_string(scores[scale]);
        total += scores[scale];
    }
    expected.back() = std::to_string(total);

    // After question 105 the scores are written into the same record.
    ASSERT_TRUE(WaitWhileRunning(
        [&] {
            const auto rows = Rows(StoredRecord);
            return rows.size() == 1 && rows[0].back() != "0";
        },
        60s))
        << "the scores were not stored after the last answer; " << ScreenState();
    EXPECT_EQ(Rows(StoredRecord), std::vector<std::vector<std::string>>{expected})
        << "the stored record after the whole test";

    // The results view stays in the main window; "&Выход" by Alt+F4 ends the program.
    ASSERT_TRUE(WaitForFocus(MainWindowTitle, 30s)) << ScreenState();
    EXPECT_EQ(x_->VisibleTitles(), std::vector<std::string>{MainWindowTitle});
    x_->PressKey(XK_F4, {XK_Alt_L});
    const auto status = WaitProgramExit(30s);
    ASSERT_TRUE(status.has_value()) << "Alt+F4 did not end the program; " << ScreenState();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the program ended with " << DescribeWaitStatus(*status);
}

} // namespace
