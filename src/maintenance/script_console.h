#pragma once
// The logic of the maintenance console (TFScripts): the SQL editor's two
// paths, the table browser, emptying tables, pausing and resuming the
// synchronisation and exporting a table. The form only shows and wires.
#include "maintenance/catalogue.h"
#include "maintenance/result_model.h"
#include "shell/database.h"
#include "shell/upload_switch.h"
#include "shell/user_dialogs.h"
#include <QString>
#include <QStringList>

namespace tarnvik::maintenance {

enum class ScriptPath { Query, Statement };

// The first word is what comes before the first space (U+0020); tabs and
// line breaks do not end it, and a text without a space has none. Only an
// exact, lower-case "select" takes the query path.
ScriptPath scriptPath(const QString& text);

// The eight store data tables "Zerar Tabelas" empties, in its order.
extern const QStringList kStoreDataTables;

class ScriptConsole {
  public:
    ScriptConsole(Database& database, UploadSwitch& uploads, UserDialogs& dialogs);

    ResultModel& qexe() { return m_qexe; }

    // Runs the editor's text, sent to the database whole, never split. A
    // query fills the grid and commits nothing; a query error leaves as
    // DbError. A statement runs in a transaction of the console's own that is
    // committed when it succeeds ("Script Executado com Sucesso!") and rolled
    // back when it fails ("Erro: " + the database's message).
    void runScript(const QString& text);

    // Table browser; each throws DbError.
    QStringList tables();
    QList<ColumnInfo> columns(const QString& table);
    qint64 rowCount(const QString& table);

    // "Limpar": asks (No the default); true when the table was emptied.
    bool emptyTable(const QString& table);
    // "Zerar Tabelas": says how many sales are still waiting to be sent and
    // asks (No the default); then empties the eight tables in one
    // transaction, all or nothing. True when emptied; throws DbError when a
    // delete fails (nothing emptied then).
    bool emptyStoreData();

    void pauseSynchronisation();
    void resumeSynchronisation();

    // The console's export of `table` to `destination`: the grid shows the
    // table, the script is written, and both confirmations are shown.
    // Throws on any failure, before either confirmation.
    void exportTable(const QString& table, const QString& destination);

  private:
    QSqlDatabase db();
    void showPlain(const QString& text);

    Database& m_database;
    UploadSwitch& m_uploads;
    UserDialogs& m_dialogs;
    ResultModel m_qexe;
};

} // namespace tarnvik::maintenance
