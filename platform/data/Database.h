#pragma once

#include "Component.h"

#include <QString>
#include <memory>
#include <vector>

class TDataSet;
class TDriverConnection;

// A connection reached through an alias (see Aliases.h), known to queries by its
// DatabaseName. It never asks for a login: credentials, where an engine needs them, come
// from that engine's own files.
class TDatabase : public TComponent {
    Q_OBJECT
public:
    explicit TDatabase(QObject* owner = nullptr);
    ~TDatabase() override;

    QString AliasName() const { return aliasName_; }
    void SetAliasName(const QString& alias) { aliasName_ = alias; }
    QString DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const QString& name);
    bool LoginPrompt() const { return loginPrompt_; }
    void SetLoginPrompt(bool prompt) { loginPrompt_ = prompt; }
    QString SessionName() const { return sessionName_; }
    void SetSessionName(const QString& name) { sessionName_ = name; }

    bool Connected() const { return connection_ != nullptr; }
    void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // The open connection registered under a DatabaseName, or nullptr.
    static TDatabase* Find(const QString& databaseName);
    TDriverConnection* Connection() const { return connection_.get(); }

    // Used by the queries: those open on this connection are closed with it, the latest
    // opened first.
    void AddDataSet(TDataSet* dataSet);
    void RemoveDataSet(TDataSet* dataSet);

private:
    std::vector<TDataSet*> dataSets_;
    bool closing_ = false;
    QString aliasName_;
    QString databaseName_;
    bool loginPrompt_ = true;
    QString sessionName_ = "Default";
    std::unique_ptr<TDriverConnection> connection_;
};
