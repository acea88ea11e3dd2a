/*
 * Builds the set of data components over one database: a connection, five queries with their typed
 * fields, and a data source for each query. CreateTestDatabase makes them with the small helpers
 * above it and stores the pointers in the struct it is given, while the owner passed in becomes
 * the parent of every object. Two pairs work as master and detail: moving in Query2 selects the
 * rows of Query3, and moving in Query4 selects those of Query5. The queries reach the connection
 * by the name dbTest, not by pointer. Nothing is opened here, so that step is left to the caller.
 */
#include "database/TestDatabase.h"

namespace {

// The field gets its name and column before it joins the data set. With an empty table no origin
// is set, as for a calculated field; otherwise the origin reads like "Employer.FIO".
template <typename Field>
Field* MakeField(QObject* owner, TDataSet* dataSet, const QString& name, const QString& fieldName,
                 const QString& table) {
    auto* field = new Field(owner);
    field->SetName(name);
    field->SetFieldName(fieldName);
    if (!table.isEmpty())
        field->SetOrigin(table + '.' + fieldName);
    field->SetDataSet(dataSet);
    return field;
}

TStringField* MakeString(QObject* owner, TDataSet* dataSet, const QString& name,
                         const QString& fieldName, const QString& table, int width) {
    auto* field = MakeField<TStringField>(owner, dataSet, name, fieldName, table);
    field->SetSize(width);
    return field;
}

TQuery* MakeQuery(QObject* owner, const QString& name, const QStringList& sql) {
    auto* query = new TQuery(owner);
    query->SetName(name);
    // Must equal the DatabaseName given to Database1, since the query finds its connection by this
    // text.
    query->SetDatabaseName(QStringLiteral("dbTest"));
    query->SetSQL(sql);
    return query;
}

TDataSource* MakeSource(QObject* owner, const QString& name, TDataSet* dataSet) {
    auto* source = new TDataSource(owner);
    source->SetName(name);
    source->SetDataSet(dataSet);
    return source;
}

// The stored declaration of a detail query's parameter: an integer holding 0, not bound, so
// that every run takes its value from the master's current record.
void DeclareParam(TQuery* query, const QString& name) {
    // A parameter the query already has under this name is reused, so there is never a second one
    // beside it.
    TParam* param = query->Params().FindParam(name);
    if (param == nullptr)
        param = query->Params().CreateParam(TFieldType::ftInteger, name);
    param->SetDataType(TFieldType::ftInteger);
    param->SetValue(0);
    // Comes after SetValue, so the parameter ends unbound whatever setting a value does to that
    // flag.
    param->SetBound(false);
}

} // namespace

// Numbers start at 1: 1 gives "S1", and anything above ScaleCount gives "Balls". There is no lower
// check, so 0 would give "S0".
QString ScoreColumn(int n) {
    return n <= ScaleCount ? QStringLiteral("S%1").arg(n) : QStringLiteral("Balls");
}

// The prefix is put before each name as it stands, so it must bring its own dot: "e." gives "e.S1,
// e.S2" and so on, in the order of the numbers.
QString ScoreColumnList(const QString& prefix) {
    QStringList columns;
    for (int n = 1; n <= ScoreColumnCount; ++n)
        columns << prefix + ScoreColumn(n);
    return columns.join(QStringLiteral(", "));
}

void CreateTestDatabase(QObject* owner, TTestDatabase& c) {
    c.Database1 = new TDatabase(owner);
    c.Database1->SetName(QStringLiteral("Database1"));
    c.Database1->SetAliasName(QStringLiteral("Test"));
    c.Database1->SetDatabaseName(QStringLiteral("dbTest"));
    c.Database1->SetLoginPrompt(false);
    c.Database1->SetSessionName(QStringLiteral("Default"));

    // Respondents: the one live query.
    const QString employer = QStringLiteral("Employer");
    c.Query1 = MakeQuery(owner, QStringLiteral("Query1"), {"select * from Employer"});
    c.Query1->SetRequestLive(true);
    TQuery* q1 = c.Query1;
    c.Query1FIO = MakeString(owner, q1, "Query1FIO", "FIO", employer, 60);
    c.Query1Gender = MakeField<TBooleanField>(owner, q1, "Query1Gender", "Gender", employer);
    c.Query1Birthday = MakeField<TDateTimeField>(owner, q1, "Query1Birthday", "Birthday", employer);
    c.Query1Birthday->SetDisplayFormat(QStringLiteral("dd.mm.yyyy"));
    c.Query1Status = MakeString(owner, q1, "Query1Status", "Status", employer, 60);
    // Entry i must be the member for column S(i+1), as the loop pairs them by position alone. If
    // ScaleCount grows without a new entry here, the last ones are null and the loop would write
    // through them.
    TSmallintField** scores[ScaleCount] = {
        &c.Query1S1,  &c.Query1S2,  &c.Query1S3,  &c.Query1S4,  &c.Query1S5,  &c.Query1S6,
        &c.Query1S7,  &c.Query1S8,  &c.Query1S9,  &c.Query1S10, &c.Query1S11, &c.Query1S12,
        &c.Query1S13, &c.Query1S14, &c.Query1S15, &c.Query1S16, &c.Query1S17};
    for (int i = 0; i < ScaleCount; ++i) {
        const QString fieldName = ScoreColumn(i + 1);
        *scores[i] =
            MakeField<TSmallintField>(owner, q1, "Query1" + fieldName, fieldName, employer);
    }
    const QString total = ScoreColumn(ScoreColumnCount);
    c.Query1Balls = MakeField<TSmallintField>(owner, q1, "Query1" + total, total, employer);
    // Has no column in Employer, hence the empty table; its one character is calculated for each
    // record.
    c.Query1GenderText = MakeString(owner, q1, "Query1GenderText", "GenderText", QString(), 1);
    c.Query1GenderText->SetCalculated(true);
    c.DataSource1 = MakeSource(owner, QStringLiteral("DataSource1"), q1);

    // Questions.
    const QString table1 = QStringLiteral("Table1");
    c.Query2 = MakeQuery(owner, QStringLiteral("Query2"), {"select * from Table1"});
    TQuery* q2 = c.Query2;
    c.Query2Question = MakeField<TIntegerField>(owner, q2, "Query2Question", "Question", table1);
    c.Query2Label = MakeString(owner, q2, "Query2Label", "Label", table1, 150);
    c.Query2A = MakeString(owner, q2, "Query2A", "A", table1, 60);
    c.Query2B = MakeString(owner, q2, "Query2B", "B", table1, 60);
    c.Query2C = MakeString(owner, q2, "Query2C", "C", table1, 60);
    c.DataSource2 = MakeSource(owner, QStringLiteral("DataSource2"), q2);

    // Points of the question current in Query2.
    const QString balls = QStringLiteral("Balls");
    c.Query3 = MakeQuery(owner, QStringLiteral("Query3"),
                         {"select * from Balls", "where (:Question = Question)"});
    TQuery* q3 = c.Query3;
    DeclareParam(q3, QStringLiteral("Question"));
    c.Query3Question = MakeField<TSmallintField>(owner, q3, "Query3Question", "Question", balls);
    c.Query3Factor = MakeField<TIntegerField>(owner, q3, "Query3Factor", "Factor", balls);
    c.Query3A1 = MakeField<TSmallintField>(owner, q3, "Query3A1", "A1", balls);
    c.Query3B1 = MakeField<TSmallintField>(owner, q3, "Query3B1", "B1", balls);
    c.Query3C1 = MakeField<TSmallintField>(owner, q3, "Query3C1", "C1", balls);
    c.DataSource3 = MakeSource(owner, QStringLiteral("DataSource3"), q3);
    // Makes Query2 the master: the parameter Question is filled from the field of the same name in
    // its current record, so the two names must stay equal.
    q3->SetDataSource(c.DataSource2);

    // Conclusions per scale: no declared fields, every column of Refs.
    c.Query4 = MakeQuery(owner, QStringLiteral("Query4"), {"select * from Refs"});
    c.DataSource4 = MakeSource(owner, QStringLiteral("DataSource4"), c.Query4);
    c.DataSource4->SetAutoEdit(false);

    // Description of the scale current in Query4.
    const QString table2 = QStringLiteral("Table2");
    c.Query5 = MakeQuery(owner, QStringLiteral("Query5"),
                         {"select * from Table2", "where (:Factor = Factor)"});
    TQuery* q5 = c.Query5;
    DeclareParam(q5, QStringLiteral("Factor"));
    c.Query5Factor = MakeField<TIntegerField>(owner, q5, "Query5Factor", "Factor", table2);
    c.Query5Factors = MakeString(owner, q5, "Query5Factors", "Factors", table2, 5);
    c.Query5Description = MakeString(owner, q5, "Query5Description", "Description", table2, 200);
    c.DataSource5 = MakeSource(owner, QStringLiteral("DataSource5"), q5);
    c.DataSource5->SetAutoEdit(false);
    // The same link by name, here through Factor, which Query4 must supply from the columns of
    // Refs.
    q5->SetDataSource(c.DataSource4);
}
