// Closing the main window under the message loop ends the program: the loop returns, the
// queries close from Query5 back to Query1 while the connection is still up, and the
// connection closes last. The main window is made once per process, so this stands alone.
#include "tests/windows/MainWindowHarness.h"

namespace {

class ActiveLog : public TDataLink {
public:
    ActiveLog(const QString& name, TDataSource* source, TDatabase* database, QStringList& log)
        : name_(name), database_(database), log_(log) {
        SetDataSource(source);
    }
    void DataEvent(TDataEvent event) override {
        if (event == TDataEvent::deActiveChange && !DataSet()->Active())
            log_ << name_ +
                        (database_->Connected() ? " closed, connected" : " closed, disconnected");
    }

private:
    QString name_;
    TDatabase* database_;
    QStringList& log_;
};

} // namespace

TEST(MainWindowExit, AltF4EndsTheProgramAndClosesTheDatabaseInReverse) {
    DatabaseFixture db;
    MessageBoxes::SetHeadless(true);
    Application->CreateForm(Form1);
    Application->CreateForm(AboutBox);
    Application->CreateForm(Form3);
    ASSERT_EQ(Application->MainForm(), Form1);

    QStringList log;
    std::vector<std::unique_ptr<ActiveLog>> links;
    TDataSource* sources[] = {Form1->DataSource1, Form1->DataSource2, Form1->DataSource3,
                              Form1->DataSource4, Form1->DataSource5};
    for (int i = 0; i < 5; ++i)
        links.push_back(std::make_unique<ActiveLog>("Query" + QString::number(i + 1), sources[i],
                                                    Form1->Database1, log));
    // The links go before the windows do.
    TDatabase* database = Form1->Database1;
    const TNotifyEvent formDestroy = Form1->OnDestroy;
    Form1->OnDestroy = [&](TObject* sender) {
        formDestroy(sender);
        log << (database->Connected() ? "still connected" : "disconnected");
        links.clear();
    };

    bool closedByKey = false;
    QTimer::singleShot(0, [&] {
        Activate(Form1);
        Press(Qt::Key_F4, Qt::AltModifier);
        closedByKey = !Form1->isVisible();
        if (!closedByKey)
            Form1->Close(); // so that the test ends
    });
    Application->Run();

    EXPECT_TRUE(closedByKey);
    EXPECT_EQ(log, QStringList({"Query5 closed, connected", "Query4 closed, connected",
                                "Query3 closed, connected", "Query2 closed, connected",
                                "Query1 closed, connected", "disconnected"}));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}
