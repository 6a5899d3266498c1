#pragma once
// The import preview's own connection to another Firebird database, through
// the local Firebird server, and what it shows of it: the user tables, the
// columns of one table sorted by name with their type names, and the rows of
// that table. Everything is read-only: the models cannot write, and no
// statement other than a select is ever sent.
//
// The connection is separate from the store's (a name of its own), its
// password is handed to the client for the attachment and then forgotten,
// and it is closed and removed when the source is destroyed.
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace tarnvik::maintenance {

class ImportSourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ImportSource {
  public:
    // The server versions offered, in the list's order.
    static const QStringList& versions();

    // "localhost/3050:" + path for "2.5"; "localhost/3051:" + path for "3.0"
    // and "4.0"; nothing for any other choice. The Linux Firebird client
    // library serves every version, so only the port tells them apart.
    static std::optional<QString> databaseString(const QString& version, const QString& path);

    ImportSource();
    ~ImportSource();
    ImportSource(const ImportSource&) = delete;
    ImportSource& operator=(const ImportSource&) = delete;

    QString connectionName() const { return m_name; }
    bool isOpen() const;
    QSqlDatabase handle() const;

    // Drops any previous attachment and what it showed, then attaches as
    // `user` to `path` on the server of `version` and lists its tables.
    // Throws ImportSourceError for a version without a server, DbError with
    // the client's message when the attachment or the table list fails.
    void open(const QString& path, const QString& user, const QString& password,
              const QString& version);
    void close();

    // Column "TABELAS": user tables, no views or system tables, by name.
    QSqlQueryModel& tables() { return m_tables; }
    // Columns "NOME" and "TIPO" of the followed table, sorted by name.
    QSqlQueryModel& columns() { return m_columns; }
    // Every column and row of the followed table.
    QSqlQueryModel& rows() { return m_rows; }

    // The name in row `row` of tables(), without the catalogue's padding.
    QString tableAt(int row) const;
    // Loads columns() and rows() for `table`. Throws DbError.
    void follow(const QString& table);
    QString followedTable() const { return m_followed; }

  private:
    void clearModels();

    QString m_name;
    QString m_followed;
    QSqlQueryModel m_tables;
    QSqlQueryModel m_columns;
    QSqlQueryModel m_rows;
};

} // namespace tarnvik::maintenance
