#pragma once

// What each run of a workstation in the concurrent-runs test enters in the respondent dialog
// and answers, shared by the workstation program and the test that checks what it stored.

#include <QDate>
#include <QString>

struct TWorkstationRespondent {
    QString FIO;
    bool Woman = false;
    QDate Birthday;
    QString Status;
};

// With same set, every run of every such workstation enters one and the same respondent;
// otherwise each run enters one of its own.
inline TWorkstationRespondent WorkstationRespondent(int station, int run, bool same) {
    if (same)
        return {QStringLiteral("Одинакова О.О."), true, QDate(1980, 4, 30),
                QStringLiteral("инженер")};
    return {QStringLiteral("Станция-%1-прогон-%2 С.П.").arg(station).arg(run), false,
            QDate(1970 + station, 1 + run % 12, 1), QStringLiteral("врач")};
}

// The answer chosen for a question, 0 to 2: the third for the first questions, as many more
// of them as the run comes later, the first (no points in the test content) for the rest,
// so that every run of up to 16 per station stores scores of its own.
inline int WorkstationChoice(int station, int run, int question) {
    return question <= station * 16 + run + 1 ? 2 : 0;
}
