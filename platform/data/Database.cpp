#include "platform/data/Database.h"

#include "platform/data/Aliases.h"
#include "platform/data/DataSet.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"

#include <algorithm>

namespace {

// Every TDatabase alive, so that queries find theirs by DatabaseName. A thread has its own:
// a job on a worker thread opens its components under the names the window uses for its own.
std::vector<TDatabase*>& AllDatabases() {
    thread_local std::vector<TDatabase*> all;
    return all;
}

} // namespace

TDatabase::TDatabase(QObject* owner) : TComponent(owner) {
    AllDatabases().push_back(this);
}

TDatabase::~TDatabase() {
    auto& all = AllDatabases();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // Being destroyed: the queries still open on it are closed without running anything.
    closing_ = true;
    const std::vector<TDataSet*> open = dataSets_;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->CloseQuietly();
    dataSets_.clear();
    connection_.reset();
}

void TDatabase::SetDatabaseName(const QString& name) {
    if (Connected() && name != databaseName_)
        throw EDatabaseError(
            QStringLiteral("База данных %1: имя нельзя менять, пока она подключена.")
                .arg(databaseName_));
    databaseName_ = name;
}

void TDatabase::SetConnected(bool connected) {
    if (connected == Connected())
        return;
    if (connected) {
        if (aliasName_.isEmpty())
            throw EDatabaseError(
                QStringLiteral("База данных %1: не задан псевдоним (AliasName).").arg(Name()));
        TDatabase* other = Find(databaseName_);
        if (other != nullptr && other != this)
            throw EDatabaseError(
                QStringLiteral("База данных с именем «%1» уже подключена.").arg(databaseName_));
        // No login prompt, whatever LoginPrompt says: credentials come from the engine's own
        // files, never from a dialog of the data layer.
        connection_ = OpenDriverConnection(ResolveAlias(aliasName_));
        return;
    }
    // The queries open on it close first, the latest opened first, so that details close
    // before their masters.
    closing_ = true;
    const std::vector<TDataSet*> open = dataSets_;
    try {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (std::find(dataSets_.begin(), dataSets_.end(), *it) != dataSets_.end())
                (*it)->Close();
        }
    } catch (...) {
        closing_ = false;
        throw;
    }
    // Whatever is still registered (a detail run again by its master) goes quietly.
    const std::vector<TDataSet*> rest = dataSets_;
    for (TDataSet* dataSet : rest)
        dataSet->CloseQuietly();
    dataSets_.clear();
    closing_ = false;
    connection_.reset();
}

TDatabase* TDatabase::Find(const QString& databaseName) {
    for (TDatabase* database : AllDatabases()) {
        if (database->Connected() && !database->closing_ &&
            database->DatabaseName().compare(databaseName, Qt::CaseInsensitive) == 0)
            return database;
    }
    return nullptr;
}

void TDatabase::AddDataSet(TDataSet* dataSet) {
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void TDatabase::RemoveDataSet(TDataSet* dataSet) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}
