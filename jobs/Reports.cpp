#include "jobs/Reports.h"

#include "database/TestDatabase.h"
#include "jobs/PendingFile.h"
#include "jobs/Shown.h"
#include "platform/data/Exceptions.h"
#include "report/Report.h"

#include <QFile>
#include <QObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The report's file, written a large block at a time. It keeps the system's reason of the
// first write that failed ("No space left on device"): the drawing goes on writing after it,
// or says only that a page could not begin, and QFile forgets a failed write at its next one
// and takes a write cut short by a full disk for no error at all.
class TReportFile : public QIODevice {
public:
    explicit TReportFile(const QString& path) : path_(path) {}
    ~TReportFile() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Open() {
        fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            failure_ = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return QIODevice::open(QIODevice::WriteOnly);
    }
    // Writes what is still held; false when any write failed.
    bool Finish() {
        Flush();
        return failure_.isEmpty();
    }
    const QString& Failure() const { return failure_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override {
        held_.append(data, int(length));
        if (held_.size() >= BlockSize)
            Flush();
        return failure_.isEmpty() ? length : -1;
    }

private:
    static constexpr int BlockSize = 1 << 16;

    void Flush() {
        const char* next = held_.constData();
        qint64 left = held_.size();
        while (left > 0 && failure_.isEmpty()) {
            const ssize_t written = ::write(fd_, next, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                failure_ = QString::fromLocal8Bit(std::strerror(errno));
            else {
                next += written;
                left -= written;
            }
        }
        held_.clear();
    }

    QString path_;
    int fd_ = -1;
    QByteArray held_;
    QString failure_;
};

// The page of a respondent whose record cannot be printed, and the fault that says so.
TRespondentReport FaultPage(TQuery& respondents, const QString& reason, TReportResult& result) {
    const qlonglong key = respondents.RowKey().toLongLong();
    TRespondentReport page;
    try {
        page.FIO = respondents.FieldByName(QStringLiteral("FIO"))->AsString();
    } catch (const Exception&) {
        // The name is the bad value itself; the key names the record.
    }
    page.Fault = QStringLiteral("Запись испытуемого с ключом %1 (столбец ID таблицы Employer) не "
                                "напечатана: %2")
                     .arg(key)
                     .arg(reason);
    result.Faults.push_back({key, reason});
    return page;
}

} // namespace

TReportResult WriteReports(const TReportOptions& options, TJobProgress& progress) {
    const std::optional<qlonglong> key = options.Respondent;
    // Before the database, so that a file in the way costs no connection.
    TPendingFile file(options.File, options.Force);

    // The components the main window reads a respondent through, so that the report is the
    // one the program prints. Nothing is written.
    QObject owner;
    TTestDatabase database;
    CreateTestDatabase(&owner, database);
    database.Database1->SetAliasName(options.Alias);
    database.Database1->Open();
    for (TQuery* query :
         {database.Query1, database.Query2, database.Query3, database.Query4, database.Query5})
        query->Open();
    TQuery& respondents = *database.Query1;
    if (key && !respondents.LocateKey(*key))
        throw Exception(
            QStringLiteral("В базе нет испытуемого с ключом %1; отчёт не записан.").arg(*key));
    if (!key && respondents.IsEmpty())
        throw Exception(QStringLiteral("В базе нет ни одного испытуемого; отчёт не записан."));

    TReportFile out(file.TemporaryPath());
    if (!out.Open())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                            .arg(Shown(options.File), out.Failure()));
    TReportResult result;
    if (!file.LeftoversRemoved().isEmpty())
        result.Notices << file.LeftoversRemoved();
    {
        TJobPhase phase(progress, QStringLiteral("Отчёт"), key ? 1 : respondents.RecordCount());
        if (!key)
            respondents.First();
        // A write that failed is said in the system's words ("No space left on device"),
        // whatever the drawing made of it.
        const auto writeFailed = [&] {
            return Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                                 .arg(Shown(options.File), out.Failure()));
        };
        bool done = false;
        const auto next = [&](TRespondentReport& report) {
            if (key ? done : respondents.Eof())
                return false;
            phase.Step();
            if (key) {
                report = CurrentRespondentReport(database);
                ++result.Written;
                done = true;
                return true;
            }
            try {
                report = CurrentRespondentReport(database);
                ++result.Written;
            } catch (const Exception& error) {
                report = FaultPage(respondents, error.Message(), result);
            }
            respondents.Next();
            return true;
        };
        try {
            WriteReportPdf(out, next);
        } catch (const Exception&) {
            if (!out.Failure().isEmpty())
                throw writeFailed();
            throw;
        }
        // What stops every record (a scale without its conclusion) is no fault of one of them.
        if (result.Written == 0)
            throw Exception(result.Faults.front().Reason);
        if (!out.Finish())
            throw writeFailed();
        out.close();
        file.Commit();
    }
    result.Path = Shown(options.File);
    return result;
}
