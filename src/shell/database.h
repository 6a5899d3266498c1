#pragma once
// The single connection to the store's Firebird database ("FDConn"), through
// Qt's QIBASE driver and the distribution's libfbclient. Every statement is
// committed as soon as it completes (the driver's own transaction per
// statement), so an interrupted pass keeps what it had marked.
#include "shell/terminal_settings.h"
#include <QSqlDatabase>
#include <QString>

namespace tarnvik {

class Database {
  public:
    static constexpr const char* kConnectionName = "FDConn";

    Database();
    ~Database(); // closes and removes the connection
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // "server:path" for a TCP attachment, the bare path for a local one.
    static QString connectionString(const QString& server, const QString& path);

    // (Re)opens from the settings with user SYSDBA and `password`. Throws
    // DbError carrying the client's message when the attachment fails.
    void ConexaoDB(const TerminalSettings& settings, const QString& password);

    // Opens again with the last parameters when closed (what a Part that opens
    // a dataset on a closed connection gets). Throws DbError.
    void ensureOpen();

    bool isOpen() const;
    QSqlDatabase handle() const;

  private:
    void open();
    void close();

    QString m_name; // "FDConn" unless another Database holds that name
    QString m_server, m_path, m_password;
};

} // namespace tarnvik
