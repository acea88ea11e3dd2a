#include "platform/data/PostgresDriver.h"

#include "platform/data/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <functional>
#include <libpq-fe.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct TResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
struct TOptionsFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
struct TMemoryFreer {
    void operator()(void* memory) const { PQfreemem(memory); }
};
using TConnectionHandle = std::unique_ptr<PGconn, TConnectionCloser>;
using TResultHandle = std::unique_ptr<PGresult, TResultClearer>;
using TOptionsHandle = std::unique_ptr<PQconninfoOption, TOptionsFreer>;

// Type OIDs fixed by the server's catalogue.
enum : Oid {
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    OidOid = 26,
    BoolOid = 16,
    Float4Oid = 700,
    Float8Oid = 701,
    BpcharOid = 1042,
    VarcharOid = 1043,
    DateOid = 1082,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    NumericOid = 1700,
};

// The typmod of varchar(n) and char(n) is n plus the 4 bytes of the value's header; n counts
// characters in a UTF-8 database.
constexpr int VarHeaderSize = 4;

// The tables pg_class c (joined with pg_namespace n) that an unquoted name in a query would
// reach: plain or partitioned, in the session's search path, the first of their name there.
const QLatin1String ReachedTable("c.relkind IN ('r', 'p') AND n.nspname = ANY "
                                 "(current_schemas(false)) AND pg_table_is_visible(c.oid)");

// PostgreSQL folds an unquoted name to lower case, ASCII letters only.
QString Fold(const QString& name) {
    QString folded = name;
    for (QChar& c : folded) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

QString Utf8(const char* text) {
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

// One line for a message box: libpq's messages come with line breaks and tabs.
QString OneLine(const QString& text) {
    QString line = text.simplified();
    while (line.endsWith('.'))
        line.chop(1);
    return line;
}

// A value as libpq takes it: text (format 0), or bytes for binary data (format 1); null when
// it is null.
int ParameterText(const QVariant& value, QByteArray& text, bool& null) {
    null = !value.isValid() || value.isNull();
    if (null)
        return 0;
    switch (value.typeId()) {
    case QMetaType::Bool:
        // Read by the server as a boolean, an integer or a text alike.
        text = value.toBool() ? "1" : "0";
        return 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        text = QByteArray::number(value.toLongLong());
        return 0;
    case QMetaType::Double:
    case QMetaType::Float:
        text = QByteArray::number(value.toDouble(), 'g', 17);
        return 0;
    case QMetaType::QDate:
        text = value.toDate().toString(Qt::ISODate).toUtf8();
        return 0;
    case QMetaType::QDateTime: {
        const QDateTime moment = value.toDateTime();
        text = moment
                   .toString(moment.time().msec() != 0 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                                       : QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                   .toUtf8();
        return 0;
    }
    case QMetaType::QByteArray:
        text = value.toByteArray();
        return 1;
    default:
        text = value.toString().toUtf8();
        return 0;
    }
}

// The parameter values of one statement in libpq's form.
class TParameters {
public:
    explicit TParameters(const QVariantList& params) {
        for (const QVariant& value : params)
            Add(value);
        for (size_t i = 0; i < data_.size(); ++i)
            pointers_.push_back(isNull_[i] ? nullptr : data_[i].constData());
    }
    int Count() const { return static_cast<int>(data_.size()); }
    const char* const* Values() const { return pointers_.data(); }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

private:
    void Add(const QVariant& value) {
        QByteArray text;
        bool null = false;
        const int format = ParameterText(value, text, null);
        isNull_.push_back(null);
        lengths_.push_back(static_cast<int>(text.size()));
        formats_.push_back(format);
        data_.push_back(text);
    }

    std::vector<QByteArray> data_;
    std::vector<bool> isNull_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
    std::vector<const char*> pointers_;
};

// A value into a line of COPY's text format: null as \N, and the backslash, tab, newline and
// carriage return escaped, so that every text comes back as it was, byte for byte. The rest
// of the bytes go as they are: the connection talks UTF-8.
void AppendCopyValue(QByteArray& line, const QByteArray& text, bool null) {
    if (null) {
        line += "\\N";
        return;
    }
    const char* data = text.constData();
    const qsizetype size = text.size();
    qsizetype plain = 0; // the start of the bytes not yet appended
    for (qsizetype i = 0; i < size; ++i) {
        const char* escaped = nullptr;
        switch (data[i]) {
        case '\\':
            escaped = "\\\\";
            break;
        case '\t':
            escaped = "\\t";
            break;
        case '\n':
            escaped = "\\n";
            break;
        case '\r':
            escaped = "\\r";
            break;
        default:
            continue;
        }
        line.append(data + plain, i - plain);
        line += escaped;
        plain = i + 1;
    }
    line.append(data + plain, size - plain);
}

// What the server's type of a column is called here, and the field type it maps to.
struct TTypeName {
    QString Declared;
    bool Known = true; // false: ask the server for the name
};

TTypeName BuiltInTypeName(Oid type, int typmod) {
    switch (type) {
    case BoolOid:
        return {QStringLiteral("BOOLEAN")};
    case Int2Oid:
        return {QStringLiteral("SMALLINT")};
    case Int4Oid:
        return {QStringLiteral("INTEGER")};
    case Int8Oid:
        return {QStringLiteral("BIGINT")};
    case TextOid:
        return {QStringLiteral("TEXT")};
    case VarcharOid:
        return {typmod >= VarHeaderSize ? QStringLiteral("VARCHAR(%1)").arg(typmod - VarHeaderSize)
                                        : QStringLiteral("VARCHAR")};
    case BpcharOid:
        return {typmod >= VarHeaderSize ? QStringLiteral("CHAR(%1)").arg(typmod - VarHeaderSize)
                                        : QStringLiteral("BPCHAR")};
    case DateOid:
        return {QStringLiteral("DATE")};
    case TimestampOid:
        return {QStringLiteral("TIMESTAMP")};
    case TimestampTzOid:
        return {QStringLiteral("TIMESTAMP WITH TIME ZONE")};
    case Float4Oid:
        return {QStringLiteral("REAL")};
    case Float8Oid:
        return {QStringLiteral("DOUBLE PRECISION")};
    case NumericOid:
        return {QStringLiteral("NUMERIC")};
    case ByteaOid:
        return {QStringLiteral("BYTEA")};
    default:
        return {QString(), false};
    }
}

// A raw value in the driver's forms (see Driver.h).
QVariant ConvertValue(Oid type, const char* text, int length) {
    const QByteArray bytes = QByteArray::fromRawData(text, length);
    switch (type) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid:
        return QVariant(bytes.toLongLong());
    case BoolOid:
        return QVariant(qlonglong(bytes == "t" ? 1 : 0));
    case Float4Oid:
    case Float8Oid:
    case NumericOid: {
        bool ok = false;
        const double number = bytes.toDouble(&ok);
        return ok ? QVariant(number) : QVariant(QString::fromUtf8(bytes));
    }
    case TimestampOid: {
        // "1980-04-30 10:05:07" as the data layer writes it: with a "T".
        QString moment = QString::fromUtf8(bytes);
        if (moment.size() > 10 && moment[10] == ' ')
            moment[10] = 'T';
        return QVariant(moment);
    }
    case BpcharOid: {
        // char(n) pads with spaces that PostgreSQL itself does not count.
        QString padded = QString::fromUtf8(bytes);
        int end = padded.size();
        while (end > 0 && padded[end - 1] == ' ')
            --end;
        padded.truncate(end);
        return QVariant(padded);
    }
    case ByteaOid: {
        size_t size = 0;
        std::unique_ptr<unsigned char, TMemoryFreer> raw(
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size));
        if (!raw)
            return QVariant(QByteArray());
        return QVariant(QByteArray(reinterpret_cast<const char*>(raw.get()), int(size)));
    }
    default:
        return QVariant(QString::fromUtf8(bytes));
    }
}

class TPostgresConnection : public TDriverConnection {
public:
    TPostgresConnection(TConnectionHandle connection, const QString& alias, QStringList secrets)
        : connection_(std::move(connection)), alias_(alias), secrets_(std::move(secrets)) {}

    QString Engine() const override { return QStringLiteral("postgresql"); }
    QString Description() const override {
        return QStringLiteral("%1, база данных «%2»").arg(Server(), Utf8(PQdb(connection_.get())));
    }

    QString Server() const {
        PGconn* c = connection_.get();
        const QString host = Utf8(PQhost(c));
        const QString port = Utf8(PQport(c));
        return QStringLiteral("%1:%2").arg(host.isEmpty() ? QStringLiteral("localhost") : host,
                                           port.isEmpty() ? QStringLiteral("5432") : port);
    }

    QString Detail(const QString& text) const {
        return OneLine(RedactSecrets(text, secrets_ + PasswordInUse()));
    }

    QStringList PasswordInUse() const {
        const QString used = Utf8(PQpass(connection_.get()));
        return used.isEmpty() ? QStringList() : QStringList{used};
    }

    // Checks what the data layer relies on: UTF-8 on the wire and widths counted in
    // characters, which a database in SQL_ASCII does not do.
    void CheckSession() const {
        PGconn* c = connection_.get();
        const QString client = Utf8(pg_encoding_to_char(PQclientEncoding(c)));
        if (client != QLatin1String("UTF8"))
            throw EDatabaseError(
                QStringLiteral("Сервер %1 не принял кодировку UTF8 (кодировка клиента %2).")
                    .arg(Server(), client));
        const QString server = Utf8(PQparameterStatus(c, "server_encoding"));
        if (server == QLatin1String("SQL_ASCII"))
            throw EDatabaseError(
                QStringLiteral("База данных «%1» на сервере %2 создана в кодировке SQL_ASCII: в "
                               "ней ширина текста считается в байтах, а не в знаках, и русские "
                               "фамилии не поместятся. Создайте базу в UTF8 (createdb -E UTF8 "
                               "-T template0) и подготовьте её командой testing-db init.")
                    .arg(Utf8(PQdb(c)), Server()));
    }

    // Before every operation: a connection found broken is made again. Work of a transaction
    // that the break cut off is not carried on over the new connection.
    void EnsureConnected() {
        PGconn* c = connection_.get();
        if (PQstatus(c) == CONNECTION_OK)
            return;
        if (transactionOpen_)
            throw EDatabaseError(
                QStringLiteral("Связь с сервером %1 прервалась посреди транзакции: её изменения "
                               "не сохранены. Повторите действие.")
                    .arg(Server()));
        PQreset(c);
        prepared_.clear(); // the server forgot them with the old session
        if (PQstatus(c) != CONNECTION_OK)
            throw EDatabaseError(
                QStringLiteral("Нет связи с сервером базы данных PostgreSQL %1 (%2). Проверьте, "
                               "что сервер работает и доступен по сети, и повторите действие.")
                    .arg(Server(), Detail(Utf8(PQerrorMessage(c)))));
        CheckSession();
    }

    [[noreturn]] void Fail(const PGresult* result, const QString& sql) const {
        PGconn* c = connection_.get();
        if (PQstatus(c) == CONNECTION_BAD) {
            const QString reason = Detail(result != nullptr ? Utf8(PQresultErrorMessage(result))
                                                            : Utf8(PQerrorMessage(c)));
            throw EDatabaseError(
                QStringLiteral("Связь с сервером базы данных PostgreSQL %1 потеряна (%2). "
                               "Действие не выполнено; повторите его, когда сервер будет "
                               "доступен: программа подключится снова.")
                    .arg(Server(), reason),
                sql);
        }
        const QString state =
            result != nullptr ? Utf8(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
        // The server's words without the statement they quote ("LINE 1: select …", the
        // context of a function): its message, detail and hint.
        QStringList words;
        for (int field : {PG_DIAG_MESSAGE_PRIMARY, PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT}) {
            const QString part =
                result != nullptr ? Utf8(PQresultErrorField(result, field)) : QString();
            if (!part.isEmpty())
                words << part;
        }
        const QString reason = Detail(!words.isEmpty()    ? words.join(' ')
                                      : result != nullptr ? Utf8(PQresultErrorMessage(result))
                                                          : Utf8(PQerrorMessage(c)));
        QString message;
        if (state == QLatin1String("57014"))
            message = QStringLiteral("Сервер %1 не выполнил запрос за отведённое время, запрос "
                                     "отменён (%2). Повторите действие позже.")
                          .arg(Server(), reason);
        else if (state == QLatin1String("40001") || state == QLatin1String("40P01"))
            message = QStringLiteral("Сервер %1 занят другими программами, действие отменено "
                                     "(%2). Повторите его.")
                          .arg(Server(), reason);
        else if (state == QLatin1String("53100"))
            message = QStringLiteral("На сервере базы данных PostgreSQL %1 нет места на диске, "
                                     "действие не выполнено (%2). Сообщите администратору "
                                     "сервера и повторите действие, когда место освободится.")
                          .arg(Server(), reason);
        else
            message = QStringLiteral("Ошибка базы данных %1: %2.").arg(Server(), reason);
        throw EDatabaseError(message, sql);
    }

    TResultHandle Run(const QString& sql, const QVariantList& params) {
        EnsureConnected();
        int count = 0;
        const QString numbered = NumberedParameters(sql, &count);
        if (count != params.size())
            throw EDatabaseError(QStringLiteral("Запрос ожидает %1 параметр(ов), передано %2.")
                                     .arg(count)
                                     .arg(params.size()),
                                 sql);
        const TParameters values(params);
        const std::string kept =
            params.isEmpty() || InTransaction() ? std::string() : KeptName(numbered);
        if (kept.empty()) {
            const QByteArray text = numbered.toUtf8();
            TResultHandle result = Exchange([&](PGconn* c) {
                return PQsendQueryParams(c, text.constData(), values.Count(), nullptr,
                                         values.Values(), values.Lengths(), values.Formats(), 0);
            });
            if (!Succeeded(result.get()))
                Fail(result.get(), sql);
            return result;
        }
        TResultHandle result = RunKept(kept, numbered, sql, values);
        if (!Succeeded(result.get()) && PQstatus(connection_.get()) == CONNECTION_OK &&
            Utf8(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE)) == QLatin1String("0A000")) {
            // Its tables changed their columns since it was prepared ("cached plan must not
            // change result type"): prepared again for them as they are now.
            Deallocate(kept);
            result = RunKept(kept, numbered, sql, values);
        }
        if (!Succeeded(result.get()))
            Fail(result.get(), sql);
        return result;
    }

    static bool Succeeded(const PGresult* result) {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

    using TSend = std::function<int(PGconn*)>;

    // Sends one statement through `send` (a PQsend... call) and returns its result, as the
    // PQexec... calls do.
    TResultHandle Exchange(const TSend& send) { return std::move(ExchangeAll({send}).front()); }

    // Sends the statements in one round trip (libpq's pipeline) and returns their results in
    // their order; a statement after a failed one is not run, and its result is empty. A
    // BEGIN that waits for the transaction's first statement goes before them in the same
    // round trip; when it fails, its result is the first one returned.
    std::vector<TResultHandle> ExchangeAll(const std::vector<TSend>& sends) {
        PGconn* c = connection_.get();
        std::vector<TResultHandle> results(sends.size());
        if (!beginPending_ && sends.size() == 1) {
            if (sends.front()(c) == 0)
                return results;
            while (PGresult* next = PQgetResult(c))
                results.front().reset(next);
            return results;
        }
        const bool withBegin = beginPending_;
        beginPending_ = false;
        if (PQenterPipelineMode(c) == 0)
            return results;
        // The pipeline is closed with its sync even when a statement could not be queued, so
        // that the connection leaves pipeline mode with nothing pending.
        bool sent = !withBegin ||
                    PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 0;
        size_t queued = 0;
        for (const TSend& send : sends) {
            sent = sent && send(c) != 0;
            if (sent)
                ++queued;
        }
        const bool synced = PQpipelineSync(c) != 0;
        // Each statement's result is followed by a null; the pipeline's end by its own result.
        std::vector<TResultHandle> received;
        const size_t expected = queued + (withBegin ? 1 : 0);
        size_t nulls = 0;
        while (synced && nulls <= expected) {
            PGresult* next = PQgetResult(c);
            if (next == nullptr) {
                if (PQstatus(c) != CONNECTION_OK)
                    break;
                ++nulls;
                continue;
            }
            if (PQresultStatus(next) == PGRES_PIPELINE_SYNC) {
                PQclear(next);
                break;
            }
            received.emplace_back(next);
        }
        PQexitPipelineMode(c);
        size_t at = 0;
        if (withBegin) {
            if (received.empty() || !Succeeded(received.front().get())) {
                if (!received.empty())
                    results.front() = std::move(received.front());
                return results;
            }
            at = 1;
        }
        for (size_t i = 0; i < queued && at < received.size(); ++i, ++at)
            results[i] = std::move(received[at]);
        return results;
    }

    // A BEGIN still waiting is sent by itself, before a statement that cannot go in a pipeline.
    void SendBegin() {
        if (!beginPending_)
            return;
        beginPending_ = false;
        const TResultHandle begun(PQexec(connection_.get(), "BEGIN"));
        if (!Succeeded(begun.get()))
            Fail(begun.get(), QStringLiteral("BEGIN"));
    }

    // A statement with parameters that comes again outside a transaction (a detail query's,
    // at every move of its master) is kept prepared by its text, so that the server parses
    // and plans it once. A text is prepared at its second run: one that comes once is not
    // worth the round trip more. In a transaction statements run unprepared: a kept one whose
    // tables changed their columns fails, and would take the transaction with it.
    static constexpr size_t KeptStatements = 64;

    // The name of the kept statement of a text; empty at the text's first run.
    std::string KeptName(const QString& numbered) {
        const auto kept = keptNames_.find(numbered);
        if (kept != keptNames_.end())
            return kept->second;
        if (seenOnce_.insert(numbered).second) {
            if (seenOnce_.size() > 4 * KeptStatements)
                seenOnce_ = {numbered};
            return std::string();
        }
        seenOnce_.erase(numbered);
        if (keptOrder_.size() >= KeptStatements) {
            const QString oldest = keptOrder_.front();
            keptOrder_.erase(keptOrder_.begin());
            Deallocate(keptNames_[oldest]);
            keptNames_.erase(oldest);
        }
        const std::string name = "testing_kept_" + std::to_string(++keptCount_);
        keptNames_[numbered] = name;
        keptOrder_.push_back(numbered);
        return name;
    }

    TResultHandle RunKept(const std::string& name, const QString& numbered, const QString& sql,
                          const TParameters& values) {
        const TSend run = [&](PGconn* c) {
            return PQsendQueryPrepared(c, name.c_str(), values.Count(), values.Values(),
                                       values.Lengths(), values.Formats(), 0);
        };
        if (prepared_.count(name) != 0)
            return Exchange(run);
        // Made and run in the same round trip.
        const QByteArray text = numbered.toUtf8();
        std::vector<TResultHandle> results = ExchangeAll(
            {[&](PGconn* c) {
                 return PQsendPrepare(c, name.c_str(), text.constData(), values.Count(), nullptr);
             },
             run});
        if (!Succeeded(results[0].get()))
            Fail(results[0].get(), sql);
        prepared_.insert(name);
        return std::move(results[1]);
    }

    // Forgets a kept statement on the server too; a server out of reach forgot it already.
    void Deallocate(const std::string& name) {
        if (prepared_.erase(name) == 0 || PQstatus(connection_.get()) != CONNECTION_OK)
            return;
        SendBegin();
        const TResultHandle done(PQexec(connection_.get(), ("DEALLOCATE " + name).c_str()));
    }

    // A statement without parameters that this connection runs often: prepared once, so
    // that the server plans it once.
    TResultHandle RunPrepared(const std::string& name, const QString& sql) {
        EnsureConnected();
        const TSend run = [&](PGconn* c) {
            return PQsendQueryPrepared(c, name.c_str(), 0, nullptr, nullptr, nullptr, 0);
        };
        TResultHandle result;
        if (prepared_.count(name) != 0) {
            result = Exchange(run);
        } else {
            // Made and run in the same round trip.
            const QByteArray text = sql.toUtf8();
            std::vector<TResultHandle> results = ExchangeAll(
                {[&](PGconn* c) {
                     return PQsendPrepare(c, name.c_str(), text.constData(), 0, nullptr);
                 },
                 run});
            if (!results[0] || PQresultStatus(results[0].get()) != PGRES_COMMAND_OK)
                Fail(results[0].get(), sql);
            prepared_.insert(name);
            result = std::move(results[1]);
        }
        if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            Fail(result.get(), sql);
        return result;
    }

    // A text as an SQL literal, quoted by libpq for this connection.
    QString Literal(const QString& text) {
        const QByteArray bytes = text.toUtf8();
        char* quoted = PQescapeLiteral(connection_.get(), bytes.constData(), size_t(bytes.size()));
        if (quoted == nullptr)
            Fail(nullptr, QString());
        const QString result = Utf8(quoted);
        PQfreemem(quoted);
        return result;
    }

    // The name the server gives a type that this driver does not know by itself.
    QString TypeName(Oid type, int typmod) {
        const TTypeName builtIn = BuiltInTypeName(type, typmod);
        if (builtIn.Known)
            return builtIn.Declared;
        const auto key = std::make_pair(type, typmod);
        const auto it = typeNames_.find(key);
        if (it != typeNames_.end())
            return it->second;
        TResultHandle result =
            Run(QStringLiteral("SELECT upper(format_type(?::oid, ?))"), {qlonglong(type), typmod});
        const QString name = PQntuples(result.get()) == 1 && !PQgetisnull(result.get(), 0, 0)
                                 ? Utf8(PQgetvalue(result.get(), 0, 0))
                                 : QStringLiteral("OID %1").arg(type);
        typeNames_[key] = name;
        return name;
    }

    TColumnInfo Column(const QString& name, Oid type, int typmod, const QString& table) {
        TColumnInfo column;
        column.Name = name;
        column.DeclaredType = TypeName(type, typmod);
        column.Type = FieldTypeFromDeclared(column.DeclaredType, &column.Width);
        column.Table = table;
        return column;
    }

    QString TableName(Oid table) {
        if (table == InvalidOid)
            return QString();
        const auto it = tableNames_.find(table);
        if (it != tableNames_.end())
            return it->second;
        TResultHandle result = Run(
            QStringLiteral("SELECT relname FROM pg_class WHERE oid = ?::oid"), {qlonglong(table)});
        const QString name =
            PQntuples(result.get()) == 1 ? Utf8(PQgetvalue(result.get(), 0, 0)) : QString();
        tableNames_[table] = name;
        return name;
    }

    class TCursor : public TDriverCursor {
    public:
        TCursor(TPostgresConnection& connection, TResultHandle result)
            : connection_(connection), result_(std::move(result)) {
            PGresult* r = result_.get();
            const int count = PQnfields(r);
            for (int i = 0; i < count; ++i)
                types_.push_back(PQftype(r, i));
            rows_ = PQntuples(r);
        }
        // Described when first asked: the names of the columns' tables and of types this
        // driver does not know by itself cost a round trip each at their first sight, and most
        // of the program's own statements only read values.
        const std::vector<TColumnInfo>& Columns() const override {
            if (columns_.size() != types_.size()) {
                PGresult* r = result_.get();
                std::vector<TColumnInfo> columns;
                for (int i = 0; i < int(types_.size()); ++i)
                    columns.push_back(connection_.Column(Utf8(PQfname(r, i)), PQftype(r, i),
                                                         PQfmod(r, i),
                                                         connection_.TableName(PQftable(r, i))));
                columns_ = std::move(columns);
            }
            return columns_;
        }
        bool Next() override {
            if (row_ >= rows_)
                return false;
            ++row_;
            return row_ < rows_;
        }
        QVariant Value(int column) const override {
            PGresult* r = result_.get();
            if (row_ < 0 || row_ >= rows_ || column < 0 || column >= int(types_.size()) ||
                PQgetisnull(r, row_, column))
                return QVariant();
            return ConvertValue(types_[column], PQgetvalue(r, row_, column),
                                PQgetlength(r, row_, column));
        }

    private:
        TPostgresConnection& connection_;
        TResultHandle result_;
        mutable std::vector<TColumnInfo> columns_;
        std::vector<Oid> types_;
        int rows_ = 0;
        int row_ = -1;
    };

    // Rows streamed into the table by COPY FROM STDIN in its text format, a megabyte at a
    // time. A COPY is one statement, fires the table's row and statement triggers as an
    // INSERT does, and is bound by the same time limit as any other: so it takes at most
    // SliceRows rows, and the next rows go by the next one.
    class TCopyWriter final : public TRowWriter {
    public:
        TCopyWriter(TPostgresConnection& connection, const QString& table,
                    const QStringList& columns)
            : connection_(connection), table_(table) {
            QStringList quoted;
            const std::vector<TColumnInfo> declared = connection_.TableColumns(table);
            for (const QString& column : columns) {
                quoted << connection_.QuoteIdentifier(column);
                bool binary = false;
                for (const TColumnInfo& info : declared) {
                    if (info.Name.compare(column, Qt::CaseInsensitive) == 0)
                        binary = info.DeclaredType == QLatin1String("BYTEA");
                }
                bytea_.push_back(binary);
            }
            sql_ = QStringLiteral("COPY %1 (%2) FROM STDIN")
                       .arg(connection_.QuoteIdentifier(table), quoted.join(QStringLiteral(", ")));
        }
        TCopyWriter(const TCopyWriter&) = delete;
        TCopyWriter& operator=(const TCopyWriter&) = delete;
        // A COPY left open ends refused by the server, so that nothing of it is kept and the
        // connection takes statements again (the transaction's rollback among them).
        ~TCopyWriter() override {
            if (!copying_)
                return;
            PGconn* c = connection_.connection_.get();
            if (PQputCopyEnd(c, "the rows were not all written") == 1) {
                while (PGresult* rest = PQgetResult(c))
                    PQclear(rest);
            }
        }

        void Add(const QVariantList& values) override {
            if (values.size() != int(bytea_.size()))
                throw EDatabaseError(
                    QStringLiteral("Строка для таблицы %1: %2 значений, а столбцов %3.")
                        .arg(table_)
                        .arg(values.size())
                        .arg(bytea_.size()));
            if (!copying_)
                Start();
            QByteArray text;
            bool null = false;
            for (int i = 0; i < values.size(); ++i) {
                if (i > 0)
                    buffer_ += '\t';
                const int format = ParameterText(values[i], text, null);
                if (format == 1 && bytea_[size_t(i)])
                    text = "\\x" + text.toHex();
                AppendCopyValue(buffer_, text, null);
            }
            buffer_ += '\n';
            ++written_;
            if (++inSlice_ == SliceRows)
                End();
            else if (buffer_.size() >= BufferBytes)
                Put();
        }

        void Finish() override {
            if (copying_)
                End();
        }

    private:
        static constexpr int SliceRows = 100000;
        static constexpr qsizetype BufferBytes = 1 << 20;

        void Start() {
            connection_.EnsureConnected();
            connection_.SendBegin();
            PGconn* c = connection_.connection_.get();
            TResultHandle result(PQexec(c, sql_.toUtf8().constData()));
            if (!result || PQresultStatus(result.get()) != PGRES_COPY_IN)
                connection_.Fail(result.get(), sql_);
            copying_ = true;
            inSlice_ = 0;
        }

        void Put() {
            PGconn* c = connection_.connection_.get();
            if (!buffer_.isEmpty() &&
                PQputCopyData(c, buffer_.constData(), int(buffer_.size())) != 1)
                Conclude(false);
            buffer_.clear();
        }

        void End() {
            Put();
            Conclude(PQputCopyEnd(connection_.connection_.get(), nullptr) == 1);
        }

        // The COPY's result, once it has ended (or the server has stopped taking its rows):
        // returns when the rows went in; else the server's refusal (a value it cannot read, a
        // constraint) with the row and the column (Where), or the lost connection.
        void Conclude(bool ended) {
            PGconn* c = connection_.connection_.get();
            copying_ = false;
            TResultHandle result(PQgetResult(c));
            while (PGresult* rest = PQgetResult(c))
                PQclear(rest);
            if (ended && result && PQresultStatus(result.get()) == PGRES_COMMAND_OK)
                return;
            if (!result || PQstatus(c) == CONNECTION_BAD)
                connection_.Fail(result.get(), sql_);
            try {
                connection_.Fail(result.get(), sql_);
            } catch (const EDatabaseError& error) {
                throw EDatabaseError(
                    QStringLiteral("%1 %2").arg(error.Message(), Where(result.get())), error.Sql());
            }
        }

        // The row the server refused, by its place among all the rows written (its context of
        // a COPY says "COPY answers, line 3, column choice: "7"", or "COPY answers, line 3:
        // "<the line>"", in the server's language, the line counted within the slice), with
        // the column and value it names; the rows of the slice when it names no line.
        QString Where(const PGresult* result) const {
            const qint64 first = written_ - inSlice_ + 1;
            const QString context = OneLine(Utf8(PQresultErrorField(result, PG_DIAG_CONTEXT)));
            static const QRegularExpression copyLine(
                QStringLiteral("^COPY [^,]+, \\S+ (\\d+)(?:, (.*)|: .*)?$"));
            const QRegularExpressionMatch match = copyLine.match(context);
            if (!match.hasMatch())
                return QStringLiteral("Не записаны строки таблицы %1 с %2-й по %3-ю.")
                    .arg(table_)
                    .arg(first)
                    .arg(written_);
            const qint64 row = first + match.captured(1).toLongLong() - 1;
            const QString column = match.captured(2);
            return QStringLiteral("Не записана %1-я по порядку строка таблицы %2%3.")
                .arg(row)
                .arg(table_, column.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(column));
        }

        TPostgresConnection& connection_;
        QString table_;
        QString sql_;
        std::vector<bool> bytea_; // of each column: binary data goes as bytea's hex text
        QByteArray buffer_;
        bool copying_ = false;
        qint64 written_ = 0; // rows given, in this slice and the ones before
        int inSlice_ = 0;
    };

    std::unique_ptr<TRowWriter> OpenRowWriter(const QString& table,
                                              const QStringList& columns) override {
        return std::make_unique<TCopyWriter>(*this, table, columns);
    }

    int Execute(const QString& sql, const QVariantList& params) override {
        TResultHandle result = Run(sql, params);
        return QByteArray(PQcmdTuples(result.get())).toInt();
    }

    void ExecuteScript(const QString& sql) override {
        EnsureConnected();
        SendBegin();
        TResultHandle result(PQexec(connection_.get(), sql.toUtf8().constData()));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
            Fail(result.get(), QString());
    }

    std::unique_ptr<TDriverCursor> OpenCursor(const QString& sql,
                                              const QVariantList& params) override {
        return std::make_unique<TCursor>(*this, Run(sql, params));
    }

    QVariant InsertRow(const QString& table, const QStringList& columns,
                       const QVariantList& values) override {
        const QString key = RowKeyExpression(table);
        auto cursor = OpenCursor(
            InsertSql(table, columns) + QStringLiteral(" RETURNING %1").arg(key), values);
        if (!cursor->Next())
            throw EDatabaseError(QStringLiteral("Сервер %1 не вернул ключ новой записи таблицы %2.")
                                     .arg(Server(), table));
        return cursor->Value(0);
    }

    // The row as stored comes back with the insert: one round trip, not two.
    std::vector<QVariant> InsertRowReadBack(const QString& table, const QString& keyExpression,
                                            const QStringList& columns,
                                            const QVariantList& values) override {
        TDriverResult result = Select(InsertSql(table, columns) +
                                          QStringLiteral(" RETURNING %1, *").arg(keyExpression),
                                      values);
        return result.Rows.empty() ? std::vector<QVariant>() : std::move(result.Rows.front());
    }

    // The table's primary key: one column, as Employer's ID SERIAL PRIMARY KEY.
    QString RowKeyExpression(const QString& table) override {
        const QString folded = Fold(table);
        const auto it = keys_.find(folded);
        if (it != keys_.end())
            return it->second;
        // The table found as TableOid finds it, and its key, in one round trip.
        QStringList names;
        auto cursor = OpenCursor(
            QStringLiteral("SELECT c.oid, a.attname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                           "c.relnamespace JOIN pg_index i ON i.indrelid = c.oid AND "
                           "i.indisprimary JOIN pg_attribute a ON a.attrelid = c.oid AND "
                           "a.attnum = ANY (i.indkey) WHERE c.relname = ? AND %1 ORDER BY "
                           "a.attnum")
                .arg(ReachedTable),
            {folded});
        while (cursor->Next()) {
            tableNames_.emplace(Oid(cursor->Value(0).toLongLong()), folded);
            names << cursor->Value(1).toString();
        }
        if (names.size() != 1)
            throw EDatabaseError(
                QStringLiteral("У таблицы %1 нет первичного ключа из одного столбца (например, "
                               "ID SERIAL PRIMARY KEY): её записи нельзя изменять.")
                    .arg(table));
        QString quoted = names.front();
        quoted.replace('"', QStringLiteral("\"\""));
        quoted = '"' + quoted + '"';
        keys_[folded] = quoted;
        return quoted;
    }

    QString QuoteIdentifier(const QString& name) const override {
        QString quoted = Fold(name);
        quoted.replace('"', QStringLiteral("\"\""));
        return '"' + quoted + '"';
    }

    // A table with a change counter (schema/postgresql.sql: <table>Version, moved by the
    // trigger <table>VersionMoves, which also keeps this session's own run of numbers in the
    // setting testing.<table>_version) is marked by the counter and by what changes with the
    // table's definition: its pg_class row (a new xmin on every ALTER TABLE, a new
    // relfilenode on TRUNCATE or a rewrite), its columns, its indexes and its triggers' rows
    // (disabling or enabling one rewrites its row, so that a live result also asks again
    // whether the triggers that keep the runs of keys and their log still do). A disabled
    // counter trigger gives no mark. Without a
    // counter the mark is empty and a live result reads its keys at every opening.
    //
    // Not covered: writes by a session with session_replication_role = replica, which fire
    // no trigger.
    QString ChangeMark(const QString& table) override { return ReadMark(table).Mark; }

    // This connection's writes alone moved the counter from the number in `before` to the
    // present one when the session's own run starts at that number and ends at the
    // present one: the trigger extends the run only while the number it replaces is the
    // run's last, under the counter row's lock.
    QString ChangeMarkAfterWrite(const QString& table, const QString& before) override {
        const TMark now = ReadMark(table);
        if (now.Mark.isEmpty())
            return QString();
        const int split = before.lastIndexOf(':');
        if (split < 0 || before.left(split) != now.Definition)
            return QString();
        const QString number = before.mid(split + 1);
        if (number == now.Number)
            return now.Mark;
        const QStringList run = now.OwnRun.split(':');
        if (run.size() == 2 && run[0] == number && run[1] == now.Number)
            return now.Mark;
        return QString();
    }

    // The part of the mark before its counter moves with the table's definition.
    bool SameDefinition(const QString& table, const QString& before, const QString& now) override {
        (void)table;
        const int split = before.lastIndexOf(':');
        return split > 0 && now.lastIndexOf(':') == split && now.left(split) == before.left(split);
    }

    // Each only while this session may read it and every trigger that keeps it is enabled:
    // the runs' five (schema/postgresql-keyruns.sql: <table>KeyRunsQueue, ...Inserted,
    // ...Deleted, ...Updated, ...Emptied), the log's four (schema/postgresql-keylog.sql:
    // <table>KeyLogInserted, ...Deleted, ...Updated, ...Emptied). One round trip for both.
    TKeyTables KeyTables(const QString& table) override {
        const QString runs = table + QStringLiteral("KeyRuns"),
                      log = table + QStringLiteral("KeyLog");
        QVariantList params;
        const auto kept = [&](const QString& name, std::initializer_list<const char*> triggers) {
            QStringList places;
            params << QuoteIdentifier(table);
            for (const char* trigger : triggers) {
                params << Fold(name) + QLatin1String(trigger);
                places << QStringLiteral("?");
            }
            params << QuoteIdentifier(name);
            return QStringLiteral(
                       "coalesce((SELECT has_table_privilege(r.oid, 'SELECT') AND "
                       "(SELECT count(*) FROM pg_trigger t WHERE t.tgrelid = "
                       "to_regclass(?) AND t.tgname IN (%1) AND t.tgenabled IN ('O', "
                       "'A')) = %2 FROM pg_class r WHERE r.oid = to_regclass(?)), false)")
                .arg(places.join(QStringLiteral(", ")))
                .arg(places.size());
        };
        const QString runsKept = kept(runs, {"queue", "inserted", "deleted", "updated", "emptied"});
        const QString logKept = kept(log, {"inserted", "deleted", "updated", "emptied"});
        auto cursor = OpenCursor(QStringLiteral("SELECT %1, %2").arg(runsKept, logKept), params);
        TKeyTables found;
        if (cursor->Next()) {
            if (cursor->Value(0).toLongLong() == 1)
                found.Runs = runs;
            if (cursor->Value(1).toLongLong() == 1)
                found.Log = log;
        }
        return found;
    }

    // BEGIN goes to the server with the transaction's first statement (Exchange), so that it
    // costs no round trip of its own; a transaction that sends nothing sends no BEGIN either.
    void BeginTransaction() override {
        EnsureConnected();
        beginPending_ = true;
        transactionOpen_ = true;
    }

    void Commit() override {
        // Whatever happens now, the transaction is over: committed, refused or cut off.
        transactionOpen_ = false;
        if (beginPending_) {
            beginPending_ = false;
            return;
        }
        TResultHandle result = Run(QStringLiteral("COMMIT"), {});
        // After an error inside the transaction the server answers COMMIT by rolling back.
        if (QByteArray(PQcmdStatus(result.get())) == "ROLLBACK")
            throw EDatabaseError(
                QStringLiteral("Сервер %1 отменил транзакцию после ошибки в ней: изменения не "
                               "сохранены.")
                    .arg(Server()));
    }

    void Rollback() override {
        transactionOpen_ = false;
        beginPending_ = false;
        PGconn* c = connection_.get();
        if (PQstatus(c) != CONNECTION_OK)
            return; // the server dropped the transaction with the connection
        const PGTransactionStatusType status = PQtransactionStatus(c);
        if (status != PQTRANS_INTRANS && status != PQTRANS_INERROR)
            return;
        TResultHandle result(PQexec(c, "ROLLBACK"));
        if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            Fail(result.get(), QStringLiteral("ROLLBACK"));
    }

    bool InTransaction() const override {
        const PGTransactionStatusType status = PQtransactionStatus(connection_.get());
        return transactionOpen_ || status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
    }

    // Asked at every start of a run (whether the run tables are there): planned once.
    QStringList Tables() override {
        QStringList tables;
        TCursor cursor(
            *this,
            RunPrepared("testing_tables",
                        QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON "
                                       "n.oid = c.relnamespace WHERE %1 ORDER BY c.relname")
                            .arg(ReachedTable)));
        while (cursor.Next())
            tables << cursor.Value(0).toString();
        return tables;
    }

    bool HasTable(const QString& table) override { return TableOid(table).isValid(); }

    std::vector<TColumnInfo> TableColumns(const QString& table) override {
        std::vector<TColumnInfo> columns;
        const QVariant oid = TableOid(table);
        if (!oid.isValid())
            return columns;
        TResultHandle result =
            Run(QStringLiteral("SELECT a.attname, a.atttypid, a.atttypmod FROM pg_attribute a "
                               "WHERE a.attrelid = ?::oid AND a.attnum > 0 AND NOT "
                               "a.attisdropped ORDER BY a.attnum"),
                {oid});
        PGresult* r = result.get();
        const QString name = TableName(Oid(oid.toLongLong()));
        for (int row = 0; row < PQntuples(r); ++row)
            columns.push_back(Column(Utf8(PQgetvalue(r, row, 0)),
                                     Oid(QByteArray(PQgetvalue(r, row, 1)).toUInt()),
                                     QByteArray(PQgetvalue(r, row, 2)).toInt(), name));
        return columns;
    }

    // Tables found as TableOid finds them; a table without columns is there with none.
    std::map<QString, QStringList> ColumnNames(const QStringList& tables) override {
        std::map<QString, QStringList> found;
        if (tables.isEmpty())
            return found;
        QStringList places;
        QVariantList folded;
        for (const QString& table : tables) {
            places << QStringLiteral("?");
            folded << Fold(table);
        }
        auto cursor = OpenCursor(
            QStringLiteral("SELECT c.relname, a.attname FROM pg_class c JOIN pg_namespace n ON "
                           "n.oid = c.relnamespace LEFT JOIN pg_attribute a ON a.attrelid = "
                           "c.oid AND a.attnum > 0 AND NOT a.attisdropped WHERE c.relname IN "
                           "(%1) AND %2 ORDER BY c.relname, a.attnum")
                .arg(places.join(QStringLiteral(", ")), ReachedTable),
            folded);
        while (cursor->Next()) {
            const QString relation = cursor->Value(0).toString();
            const QVariant column = cursor->Value(1);
            for (int i = 0; i < tables.size(); ++i) {
                if (folded[i].toString() != relation || tables.indexOf(tables[i]) != i)
                    continue;
                QStringList& names = found[tables[i]];
                if (!column.isNull())
                    names << column.toString();
            }
        }
        return found;
    }

private:
    struct TMark {
        QString Mark;       // Definition:Number, or empty
        QString Definition; // what changes with the table's definition
        QString Number;     // the counter
        QString OwnRun;     // "first:last" of this session's own writes, up to this reading
    };

    // One round trip: the counter, the session's own run (started afresh at the present
    // number, so that the next reading tells the writes in between), the definition.
    TMark ReadMark(const QString& table) {
        const QString folded = Fold(table);
        auto found = markSql_.find(folded);
        if (found == markSql_.end()) {
            QString sql;
            if (CounterReadable(table + QStringLiteral("Version"))) {
                const QString setting = Literal(QStringLiteral("testing.%1_version").arg(folded));
                sql = QStringLiteral(
                          "SELECT v.n, current_setting(%2, true), "
                          "set_config(%2, v.n || ':' || v.n, false), "
                          "concat_ws('.', c.oid, c.xmin, c.relfilenode, "
                          "(SELECT max(a.xmin::text::bigint) FROM pg_attribute a WHERE "
                          "a.attrelid = c.oid), (SELECT count(*) || '.' || "
                          "coalesce(max(i.xmin::text::bigint), 0) FROM pg_index i WHERE "
                          "i.indrelid = c.oid), (SELECT count(*) || '.' || max(g.xmin::text::bigint) "
                          "FROM pg_trigger g WHERE g.tgrelid = c.oid)), t.tgenabled::text "
                          "FROM (SELECT max(version)::text AS n FROM %1) v, pg_class c JOIN "
                          "pg_trigger t ON t.tgrelid = c.oid AND t.tgname = %3 "
                          "WHERE c.oid = to_regclass(%4)")
                          .arg(QuoteIdentifier(table + QStringLiteral("Version")), setting,
                               Literal(folded + QStringLiteral("versionmoves")),
                               Literal(QuoteIdentifier(table)));
            }
            found = markSql_.emplace(folded, sql).first;
        }
        TMark mark;
        const QString& sql = found->second;
        if (sql.isEmpty())
            return mark;
        const std::string name = "testing_mark_" + folded.toStdString();
        TCursor cursor(*this, RunPrepared(name, sql));
        if (!cursor.Next() || cursor.Value(0).isNull())
            return mark;
        const QString enabled = cursor.Value(4).toString();
        if (enabled != QLatin1String("O") && enabled != QLatin1String("A"))
            return mark;
        mark.Number = cursor.Value(0).toString();
        mark.OwnRun = cursor.Value(1).toString();
        mark.Definition = cursor.Value(3).toString();
        mark.Mark = mark.Definition + ':' + mark.Number;
        return mark;
    }

    // Whether the counter's table is there, as TableOid finds it, and this session may read
    // it: a login not granted it has no mark, rather than a failure at every reading.
    bool CounterReadable(const QString& table) {
        auto cursor = OpenCursor(
            QStringLiteral("SELECT has_table_privilege(c.oid, 'SELECT') FROM pg_class c JOIN "
                           "pg_namespace n ON n.oid = c.relnamespace WHERE c.relname = ? AND %1")
                .arg(ReachedTable),
            {Fold(table)});
        return cursor->Next() && cursor->Value(0).toBool();
    }

    // The table an unquoted name in a query would reach, or invalid when there is none.
    QVariant TableOid(const QString& table) {
        auto cursor =
            OpenCursor(QStringLiteral("SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                      "c.relnamespace WHERE c.relname = ? AND %1")
                           .arg(ReachedTable),
                       {Fold(table)});
        if (!cursor->Next())
            return QVariant();
        // Its name is known now: a result's columns from it need not ask for it.
        const QVariant oid = cursor->Value(0);
        tableNames_.emplace(Oid(oid.toLongLong()), Fold(table));
        return oid;
    }

    TConnectionHandle connection_;
    QString alias_;
    QStringList secrets_;
    bool transactionOpen_ = false;
    bool beginPending_ = false; // BEGIN not sent yet: it goes with the next statement
    std::map<std::pair<Oid, int>, QString> typeNames_;
    std::map<Oid, QString> tableNames_;
    std::map<QString, QString> keys_;
    // The statement that reads each table's mark; empty for a table without a counter.
    std::map<QString, QString> markSql_;
    std::set<std::string> prepared_; // the names of this session's prepared statements
    // The kept statements' names by their texts, the oldest first in keptOrder_, and the
    // texts run once so far.
    std::map<QString, std::string> keptNames_;
    std::vector<QString> keptOrder_;
    std::set<QString> seenOnce_;
    unsigned keptCount_ = 0;
};

bool Matches(const QString& text, const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern),
                              QRegularExpression::CaseInsensitiveOption)
        .match(text)
        .hasMatch();
}

// Why a connection could not be made, in words a user can act on.
[[noreturn]] void FailToConnect(PGconn* c, const QString& alias, const QStringList& secrets,
                                const QString& user, const QString& database) {
    const QString host = Utf8(PQhost(c));
    const QString port = Utf8(PQport(c));
    const QString server =
        QStringLiteral("%1:%2").arg(host.isEmpty() ? QStringLiteral("localhost") : host,
                                    port.isEmpty() ? QStringLiteral("5432") : port);
    QStringList hide = secrets;
    const QString used = Utf8(PQpass(c));
    if (!used.isEmpty())
        hide << used;
    const QString detail = OneLine(RedactSecrets(Utf8(PQerrorMessage(c)), hide));
    // Whom and which database libpq was asked for, with what a service entry and libpq's
    // defaults gave it; the string's own words where libpq has none.
    const QString asked = Utf8(PQuser(c));
    const QString who = asked.isEmpty() ? user : asked;
    const QString askedDatabase = Utf8(PQdb(c));
    const QString db = !askedDatabase.isEmpty() ? askedDatabase : database.isEmpty() ? who : database;

    if (PQconnectionNeedsPassword(c))
        throw EDatabaseError(
            QStringLiteral("Сервер PostgreSQL %1 (псевдоним «%2») требует пароль пользователя "
                           "«%3», а его нет ни в файле ~/.pgpass, ни в файле служб libpq, и "
                           "спросить его некого. Запишите его в файл ~/.pgpass (строка "
                           "%4:%5:%6:%3:пароль, права 600) или в файл служб libpq, или "
                           "запустите команду на терминале: она спросит пароль.")
                .arg(server, alias, who, host.isEmpty() ? QStringLiteral("localhost") : host,
                     port.isEmpty() ? QStringLiteral("5432") : port, db));
    if (Matches(detail, "database \".*\" does not exist|база данных \".*\" не существует"))
        throw EDatabaseError(
            QStringLiteral("На сервере PostgreSQL %1 (псевдоним «%2») нет базы данных «%3». "
                           "Создайте её (createdb -E UTF8 %3) и подготовьте командой "
                           "testing-db init (%4).")
                .arg(server, alias, db, detail));
    if (PQconnectionUsedPassword(c) ||
        Matches(detail, "pg_hba\\.conf|authentication failed|role \".*\" does not exist|"
                        "permission denied|роль \".*\" не существует|проверку подлинности|"
                        "нет доступа"))
        throw EDatabaseError(
            QStringLiteral("Сервер PostgreSQL %1 (псевдоним «%2») отказал во входе "
                           "пользователю «%3» в базу данных «%4» (%5). Проверьте имя "
                           "пользователя в строке подключения, его права на сервере и пароль "
                           "в ~/.pgpass.")
                .arg(server, alias, who, db, detail));
    throw EDatabaseError(
        QStringLiteral("Сервер базы данных PostgreSQL %1 (псевдоним «%2») недоступен (%3). "
                       "Проверьте, что сервер запущен и доступен по сети, и повторите.")
            .arg(server, alias, detail));
}

} // namespace

QString RedactSecrets(const QString& message, const QStringList& secrets) {
    QString text = message;
    for (const QString& secret : secrets) {
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    }
    static const QRegularExpression keyword(
        QStringLiteral("(password\\s*=\\s*)('(?:[^'\\\\]|\\\\.)*'|\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(keyword, QStringLiteral("\\1***"));
    static const QRegularExpression uri(QStringLiteral("(://[^/:@\\s]*):[^@\\s/]*@"));
    text.replace(uri, QStringLiteral("\\1:***@"));
    return text;
}

QString NumberedParameters(const QString& sql, int* count) {
    QString out;
    out.reserve(sql.size() + 16);
    int number = 0;
    const int n = sql.size();
    const auto namePart = [](QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$'; };
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        int end = i + 1;
        if (c == '\'' || c == '"') {
            // E'...' takes backslash escapes; elsewhere a doubled quote stands for itself.
            const bool escapes = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                 (i < 2 || !namePart(sql[i - 2]));
            int j = i + 1;
            while (j < n) {
                if (escapes && sql[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            end = std::min(j + 1, n);
        } else if (c == '-' && next == '-') {
            end = sql.indexOf('\n', i);
            if (end < 0)
                end = n;
        } else if (c == '/' && next == '*') {
            // Block comments nest in PostgreSQL.
            int depth = 1;
            int j = i + 2;
            while (j < n && depth > 0) {
                if (sql[j] == '/' && j + 1 < n && sql[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == '*' && j + 1 < n && sql[j + 1] == '/') {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            end = j;
        } else if (c == '$' && (i == 0 || !namePart(sql[i - 1]))) {
            // $tag$ ... $tag$, the tag empty or a name.
            int j = i + 1;
            if (j < n && (sql[j].isLetter() || sql[j] == '_')) {
                while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_'))
                    ++j;
            }
            if (j < n && sql[j] == '$') {
                const QString tag = sql.mid(i, j - i + 1);
                const int close = sql.indexOf(tag, j + 1);
                end = close < 0 ? n : close + int(tag.size());
            }
        } else if (c == '?') {
            out += '$' + QString::number(++number);
            i = end;
            continue;
        }
        out += sql.mid(i, end - i);
        i = end;
    }
    if (count != nullptr)
        *count = number;
    return out;
}

namespace {

// libpq's reason for refusing a string, with every quoted part taken out that is neither one
// of libpq's keywords nor a name the string uses as a keyword (a mistyped one, say): any other
// part may be a password written where it does not belong.
QString ParseReason(const char* error, const QString& connectionString) {
    const QString reason = OneLine(Utf8(error));
    std::set<QString> keywords;
    TOptionsHandle defaults(PQconndefaults());
    for (const PQconninfoOption* option = defaults.get(); option && option->keyword; ++option)
        keywords.insert(Utf8(option->keyword).toLower());
    const auto shown = [&](const QString& part) {
        if (keywords.count(part.toLower()) != 0 || part == QLatin1String("="))
            return true;
        static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        return name.match(part).hasMatch() &&
               QRegularExpression(QStringLiteral("(^|\\s)%1\\s*=").arg(part))
                   .match(connectionString)
                   .hasMatch();
    };
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QString out;
    int from = 0;
    for (const QRegularExpressionMatch& match : quoted.globalMatch(reason)) {
        out += reason.mid(from, match.capturedStart() - from);
        out += shown(match.captured(1)) ? match.captured(0) : QStringLiteral("\"…\"");
        from = match.capturedEnd();
    }
    return out + reason.mid(from);
}

// A value as libpq reads it in "keyword=value": quoted when empty or holding a space, a quote
// or a backslash.
QString QuotedValue(const QString& value) {
    static const QRegularExpression plain(QStringLiteral("^[^\\s'\\\\]+$"));
    if (plain.match(value).hasMatch())
        return value;
    QString escaped = value;
    escaped.replace('\\', QStringLiteral("\\\\")).replace('\'', QStringLiteral("\\'"));
    return '\'' + escaped + '\'';
}

} // namespace

std::map<QString, QString> ConnectionSettings(const QString& connectionString) {
    char* parseError = nullptr;
    TOptionsHandle parsed(PQconninfoParse(connectionString.toUtf8().constData(), &parseError));
    if (!parsed) {
        const QString reason =
            parseError != nullptr ? ParseReason(parseError, connectionString) : QString();
        PQfreemem(parseError);
        throw EDatabaseError(
            QStringLiteral("строка подключения к PostgreSQL не разобрана: %1. Она пишется как "
                           "«host=сервер port=5432 dbname=база user=имя» или «service=имя».")
                .arg(reason));
    }
    std::map<QString, QString> settings;
    for (const PQconninfoOption* option = parsed.get(); option->keyword != nullptr; ++option) {
        if (option->val != nullptr)
            settings[Utf8(option->keyword)] = Utf8(option->val);
    }
    return settings;
}

bool HasPassword(const std::map<QString, QString>& settings) {
    // sslpassword unlocks the client's private key: a password as much as the login's own.
    return settings.count(QStringLiteral("password")) != 0 ||
           settings.count(QStringLiteral("sslpassword")) != 0;
}

QString DescribeConnection(const QString& connectionString) {
    std::map<QString, QString> settings;
    try {
        settings = ConnectionSettings(connectionString);
    } catch (const EDatabaseError&) {
        // A string libpq cannot read leads nowhere; its text is not shown, it may hold a secret.
    }
    QStringList parts;
    for (const char* keyword : {"host", "hostaddr", "port", "dbname", "user", "service"}) {
        const auto it = settings.find(QString::fromLatin1(keyword));
        if (it != settings.end())
            parts << QString::fromLatin1(keyword) + '=' + QuotedValue(RedactSecrets(it->second));
    }
    return parts.isEmpty() ? QStringLiteral("PostgreSQL (подключение libpq по умолчанию)")
                           : parts.join(' ');
}

namespace {

TPasswordProvider& PasswordProvider() {
    static TPasswordProvider provider;
    return provider;
}

} // namespace

std::unique_ptr<TDriverConnection> OpenPostgresConnection(const QString& connectionString,
                                                          const QString& alias) {
    std::map<QString, QString> parsed;
    try {
        parsed = ConnectionSettings(connectionString);
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(QStringLiteral("Псевдоним «%1»: %2").arg(alias, error.Message()));
    }

    // The string's own settings, then the defaults that keep a lost server from hanging the
    // program; UTF-8 and ISO dates always.
    std::vector<std::pair<QByteArray, QByteArray>> settings;
    QStringList secrets;
    QString user, database, options;
    for (const auto& [keyword, value] : parsed) {
        if (keyword == QLatin1String("password"))
            secrets << value;
        if (keyword == QLatin1String("user"))
            user = value;
        if (keyword == QLatin1String("dbname"))
            database = value;
        if (keyword == QLatin1String("options")) {
            options = value;
            continue;
        }
        if (keyword == QLatin1String("client_encoding"))
            continue;
        settings.emplace_back(keyword.toUtf8(), value.toUtf8());
    }
    const QByteArray environmentPassword = qgetenv("PGPASSWORD");
    if (!environmentPassword.isEmpty())
        secrets << QString::fromUtf8(environmentPassword);
    const auto byDefault = [&](const char* keyword, const char* value) {
        for (const auto& setting : settings) {
            if (setting.first == keyword)
                return;
        }
        settings.emplace_back(keyword, value);
    };
    byDefault("connect_timeout", "10");
    byDefault("keepalives", "1");
    byDefault("keepalives_idle", "10");
    byDefault("keepalives_interval", "5");
    byDefault("keepalives_count", "3");
    byDefault("tcp_user_timeout", "30000");
    byDefault("application_name", "testing");
    settings.emplace_back("client_encoding", "UTF8");
    if (!options.contains(QLatin1String("statement_timeout")))
        options += QStringLiteral(" -c statement_timeout=60000");
    options += QStringLiteral(" -c datestyle=ISO");
    settings.emplace_back("options", options.trimmed().toUtf8());

    std::vector<const char*> keywords, values;
    for (const auto& setting : settings) {
        keywords.push_back(setting.first.constData());
        values.push_back(setting.second.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    TConnectionHandle connection(PQconnectdbParams(keywords.data(), values.data(), 0));
    if (!connection)
        throw EDatabaseError(QStringLiteral("Нет памяти для подключения к PostgreSQL."));
    // A password the server wants and libpq found nowhere: asked for, and asked again while
    // the server refuses it. It goes to libpq beside the other settings, never into the text.
    const TPasswordProvider& provider = PasswordProvider();
    if (PQstatus(connection.get()) != CONNECTION_OK && provider &&
        PQconnectionNeedsPassword(connection.get())) {
        TPasswordRequest request;
        request.Alias = alias;
        request.User = Utf8(PQuser(connection.get()));
        request.Host = Utf8(PQhost(connection.get()));
        request.Port = Utf8(PQport(connection.get()));
        request.Database = Utf8(PQdb(connection.get()));
        for (;;) {
            QString password;
            if (!provider(request, password))
                throw EDatabaseError(
                    QStringLiteral("Подключение к серверу PostgreSQL %1:%2 (псевдоним «%3») "
                                   "не выполнено: пароль пользователя «%4» не введён.")
                        .arg(request.Host.isEmpty() ? QStringLiteral("localhost") : request.Host,
                             request.Port.isEmpty() ? QStringLiteral("5432") : request.Port,
                             alias, request.User));
            QByteArray secret = password.toUtf8();
            std::vector<const char*> withPassword = keywords, passwordValues = values;
            withPassword.insert(withPassword.end() - 1, "password");
            passwordValues.insert(passwordValues.end() - 1, secret.constData());
            connection.reset(PQconnectdbParams(withPassword.data(), passwordValues.data(), 0));
            secret.fill('\0');
            if (!connection)
                throw EDatabaseError(QStringLiteral("Нет памяти для подключения к PostgreSQL."));
            secrets << password;
            if (PQstatus(connection.get()) == CONNECTION_OK)
                break;
            // An empty one (Enter alone) is none to libpq: asked again, not taken for a
            // password nobody could be asked for.
            if (PQconnectionNeedsPassword(connection.get())) {
                request.Refused = true;
                continue;
            }
            const QString detail = Utf8(PQerrorMessage(connection.get()));
            if (!PQconnectionUsedPassword(connection.get()) ||
                !Matches(detail, "password authentication failed|проверку подлинности"))
                break;
            request.Refused = true;
        }
    }
    if (PQstatus(connection.get()) != CONNECTION_OK)
        FailToConnect(connection.get(), alias, secrets, user, database);
    auto result = std::make_unique<TPostgresConnection>(std::move(connection), alias, secrets);
    result->CheckSession();
    return result;
}

QString TPasswordRequest::Prompt() const {
    return QStringLiteral("Пароль для %1@%2:%3/%4")
        .arg(User, Host.isEmpty() ? QStringLiteral("localhost") : Host,
             Port.isEmpty() ? QStringLiteral("5432") : Port, Database);
}

void SetPasswordProvider(TPasswordProvider provider) {
    PasswordProvider() = std::move(provider);
}
