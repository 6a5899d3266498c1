#pragma once
// The logic of the maintenance console (TFScripts): the SQL editor's two
// paths, the table browser, emptying tables, pausing and resuming the
// synchronisation and exporting a table. The form only shows and wires.
//
// Reads of the grid and the table browser run where they are asked:
// Firebird never makes a read wait for a lock, and they stop at what is on
// screen. The row count, which reads a whole table, and every write and the
// export run on threads and attachments of their own and say how they ended
// by a queued call; writes and the export are jobs (jobs()), one at a time,
// each waiting at most Database::kLockTimeoutSeconds for a row the POS
// holds, then failing with the database's message and changing nothing.
#include "db/database.h"
#include "maintenance/background_job.h"
#include "maintenance/catalogue.h"
#include "maintenance/result_model.h"
#include "ports/upload_switch.h"
#include "ports/user_dialogs.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
    // The job running now, if any; started / progressed / finished say how
    // it goes. While it runs, every command below that writes refuses.
    BackgroundJob& jobs() { return m_jobs; }
    bool busy() const { return m_jobs.busy(); }

    // Runs the editor's text, sent to the database whole, never split. A
    // query fills the grid at once and commits nothing; a query error leaves
    // as DbError. A statement starts a job: it runs in a transaction of its
    // own, committed when it succeeds ("Script Executado com Sucesso!") and
    // rolled back when it fails ("Erro: " + the database's message).
    void runScript(const QString& text);

    // Table browser; each throws DbError.
    QStringList tables();
    QList<ColumnInfo> columns(const QString& table);
    // The row count reads the whole table (about a second for a million
    // rows), so it runs away from the window on an attachment of its own,
    // beside any job: `counted` runs here with the number once it is known.
    // While one count runs, only the table asked for last is counted next,
    // and a count asked for meanwhile makes the running one's result stale,
    // never shown. A failure is shown in the error box.
    void countRows(const QString& table, std::function<void(qint64)> counted);
    bool counting() const { return m_counts.busy(); }

    // "Limpar": asks (No the default); on Yes starts the job that empties
    // the table and returns true. `emptied` runs once it is empty; a failure
    // is shown in the error box.
    bool emptyTable(const QString& table, std::function<void()> emptied = {});
    // "Zerar Tabelas": says how many sales are still waiting to be sent and
    // asks (No the default); on Yes starts the job that empties the eight
    // tables in one transaction, all or nothing, and returns true. A failed
    // delete empties nothing and is shown in the error box.
    bool emptyStoreData();

    void pauseSynchronisation();
    void resumeSynchronisation();

    // The console's export of `table` to `destination`: the grid shows the
    // table at once (a failure there throws), then a job writes the script
    // and both confirmations are shown when it ends; a failure is shown in
    // the error box instead, before either confirmation.
    void exportTable(const QString& table, const QString& destination);

  private:
    QSqlDatabase db();
    void showPlain(const QString& text);
    void showError(std::exception_ptr failure);

    Database& m_database;
    UploadSwitch& m_uploads;
    UserDialogs& m_dialogs;
    ResultModel m_qexe;
    BackgroundJob m_jobs;

    void startNextCount();
    struct CountWanted {
        QString table;
        std::function<void(qint64)> counted;
    };
    std::optional<CountWanted> m_nextCount;
    BackgroundJob m_counts;
};

} // namespace tarnvik::maintenance
