// One workstation of a testing centre, for the concurrent-runs test: it connects through the
// alias "Test" with the main window's components and does to Employer what questionnaire
// runs do, one after another: append the respondent with zero scores, store, reopen Query1,
// find the record again by its 22 values (preferring the row this query inserted), edit,
// write the scores, store.
//
//   database_workstation STATION RUNS SAME GO_FILE
//
// STATION numbers the workstation, RUNS is the number of runs, SAME 1 gives every run the
// same respondent as every other workstation with SAME 1, and GO_FILE is waited for (up to
// a minute) so that all workstations start together. Prints "STATION RUN KEY" per run, the
// key of the record its scores went to; any failure goes to standard error, exit code 1.

#include "database/TestDatabase.h"
#include "platform/data/Exceptions.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const RespondentFields = "FIO;Gender;Birthday;Status;S1;S2;S3;S4;S5;S6;S7;S8;S9;"
                                     "S10;S11;S12;S13;S14;S15;S16;S17;Balls";

struct TRespondent {
    QString FIO;
    bool Gender = false;
    QDate Birthday;
    QString Status;
};

// The scores of one run: unique to the station and the run, so that each can be told apart.
int Score(int station, int run, int scale) {
    return station * 20 + run + scale;
}

bool FindOwnRecord(TQuery* query1, const QVariantList& values) {
    if (!query1->Locate(RespondentFields, values))
        return false;
    const QVariant own = query1->LastInsertedKey();
    if (!own.isValid() || query1->RowKey() == own)
        return true;
    return query1->LocateKey(own);
}

QVariant OneRun(TTestDatabase& c, int station, int run, const TRespondent& who) {
    TQuery* query1 = c.Query1;
    query1->Append();
    query1->FieldByName("FIO")->SetAsString(who.FIO);
    query1->FieldByName("Gender")->SetAsBoolean(who.Gender);
    query1->FieldByName("Birthday")->SetAsDateTime(QDateTime(who.Birthday, QTime(0, 0)));
    query1->FieldByName("Status")->SetAsString(who.Status);
    for (int k = 1; k <= ScaleCount; ++k)
        query1->FieldByName(QStringLiteral("S%1").arg(k))->SetAsInteger(0);
    query1->FieldByName("Balls")->SetAsInteger(0);
    query1->Post();
    query1->Close();
    query1->Open();

    QVariantList values{who.FIO, who.Gender, QDateTime(who.Birthday, QTime(0, 0)), who.Status};
    for (int i = 0; i <= ScaleCount; ++i)
        values << 0;
    if (!FindOwnRecord(query1, values))
        throw Exception(QStringLiteral("the stored record was not found again"));

    query1->Edit();
    int total = 0;
    for (int k = 1; k <= ScaleCount; ++k) {
        query1->FieldByName(QStringLiteral("S%1").arg(k))->SetAsInteger(Score(station, run, k));
        total += Score(station, run, k);
    }
    query1->FieldByName("Balls")->SetAsInteger(total);
    query1->Post();
    return query1->RowKey();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: database_workstation STATION RUNS SAME GO_FILE\n", stderr);
        return 2;
    }
    const int station = std::atoi(argv[1]);
    const int runs = std::atoi(argv[2]);
    const bool same = QByteArray(argv[3]) == "1";
    const QString go = QString::fromLocal8Bit(argv[4]);
    for (int waited = 0; !QFile::exists(go); waited += 10) {
        if (waited > 60000) {
            std::fputs("the start signal never came\n", stderr);
            return 1;
        }
        QThread::msleep(10);
    }
    try {
        QObject owner;
        TTestDatabase c;
        CreateTestDatabase(&owner, c);
        c.Database1->Open();
        c.Query1->Open();
        for (int run = 0; run < runs; ++run) {
            TRespondent who;
            if (same) {
                who = {QStringLiteral("Одинакова О.О."), true, QDate(1980, 4, 30),
                       QStringLiteral("инженер")};
            } else {
                who = {QStringLiteral("Станция %1 прогон %2").arg(station).arg(run), false,
                       QDate(1970 + station, 1 + run % 12, 1), QStringLiteral("врач")};
            }
            const QVariant key = OneRun(c, station, run, who);
            std::printf("%d %d %lld\n", station, run, key.toLongLong());
            std::fflush(stdout);
        }
    } catch (const Exception& error) {
        std::fprintf(stderr, "station %d: %s\n", station, error.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
