#pragma once

#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "platform/data/Fields.h"
#include "platform/data/Query.h"

#include <array>

constexpr int QuestionCount = 105;
constexpr int ScaleCount = 17;

// The scale 1..17 that the points of a question go to: the questions are dealt to the scales
// in turn, question 17 to scale 17 and question 18 to scale 1 again.
constexpr int ScaleOfQuestion(int question) {
    return question % ScaleCount == 0 ? ScaleCount : question % ScaleCount;
}

// Employer's scores: a column for each scale, S1..S17, then Balls, their total.
constexpr int ScoreColumnCount = ScaleCount + 1;
// The name of score column n, 1..ScoreColumnCount: "S1".."S17", then "Balls".
QString ScoreColumn(int n);
// Every score column in that order, each after the prefix, as a select list names them:
// "e.S1, e.S2, ..., e.S17, e.Balls".
QString ScoreColumnList(const QString& prefix = QString());

// The connection, the five queries, their data sources, fields, parameters and links, as the
// main window owns them. CreateTestDatabase creates every component with the given owner
// (which then destroys them) and fills in these non-owning pointers.
struct TTestDatabase {
    TDatabase* Database1 = nullptr;

    TQuery* Query1 = nullptr; // respondents, live
    TDataSource* DataSource1 = nullptr;
    TStringField* Query1FIO = nullptr;
    TBooleanField* Query1Gender = nullptr;
    TDateTimeField* Query1Birthday = nullptr;
    TStringField* Query1Status = nullptr;
    TSmallintField* Query1S1 = nullptr;
    TSmallintField* Query1S2 = nullptr;
    TSmallintField* Query1S3 = nullptr;
    TSmallintField* Query1S4 = nullptr;
    TSmallintField* Query1S5 = nullptr;
    TSmallintField* Query1S6 = nullptr;
    TSmallintField* Query1S7 = nullptr;
    TSmallintField* Query1S8 = nullptr;
    TSmallintField* Query1S9 = nullptr;
    TSmallintField* Query1S10 = nullptr;
    TSmallintField* Query1S11 = nullptr;
    TSmallintField* Query1S12 = nullptr;
    TSmallintField* Query1S13 = nullptr;
    TSmallintField* Query1S14 = nullptr;
    TSmallintField* Query1S15 = nullptr;
    TSmallintField* Query1S16 = nullptr;
    TSmallintField* Query1S17 = nullptr;
    TSmallintField* Query1Balls = nullptr;
    TStringField* Query1GenderText = nullptr; // calculated
    // The score fields S1..S17 by scale index 0..16.
    std::array<TSmallintField*, ScaleCount> ScoreFields() const {
        return {Query1S1,  Query1S2,  Query1S3,  Query1S4,  Query1S5,  Query1S6,
                Query1S7,  Query1S8,  Query1S9,  Query1S10, Query1S11, Query1S12,
                Query1S13, Query1S14, Query1S15, Query1S16, Query1S17};
    }

    TQuery* Query2 = nullptr; // questions
    TDataSource* DataSource2 = nullptr;
    TIntegerField* Query2Question = nullptr;
    TStringField* Query2Label = nullptr;
    TStringField* Query2A = nullptr;
    TStringField* Query2B = nullptr;
    TStringField* Query2C = nullptr;

    TQuery* Query3 = nullptr; // points of the current question, detail of Query2
    TDataSource* DataSource3 = nullptr;
    TSmallintField* Query3Question = nullptr;
    TIntegerField* Query3Factor = nullptr;
    TSmallintField* Query3A1 = nullptr;
    TSmallintField* Query3B1 = nullptr;
    TSmallintField* Query3C1 = nullptr;

    TQuery* Query4 = nullptr; // conclusions per scale; fields from the result's columns
    TDataSource* DataSource4 = nullptr;

    TQuery* Query5 = nullptr; // description of the current scale, detail of Query4
    TDataSource* DataSource5 = nullptr;
    TIntegerField* Query5Factor = nullptr;
    TStringField* Query5Factors = nullptr;
    TStringField* Query5Description = nullptr;
};

void CreateTestDatabase(QObject* owner, TTestDatabase& components);
