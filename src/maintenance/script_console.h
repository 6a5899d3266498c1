#pragma once
// The logic of the maintenance console (TFScripts): the SQL editor's two
// paths, the table browser, emptying tables, pausing and resuming the
// synchronisation and exporting a table. The form only shows and wires.
//
// Nothing here waits for the database on the caller's thread (the
// window's). The reads of the grid and the table browser, and the grid's
// edits, run on the console's session (a connection and thread of its own
// for as long as the console is open, attached by its first read); the row
// count, which reads a whole table, and every write of the editor and the
// export run as jobs on attachments of their own. Each says how it ended by
// a queued call; writes and the export are jobs (jobs()), one at a time,
// each waiting at most Database::kLockTimeoutSeconds for a row the POS
// holds, then failing with the database's message and changing nothing.
// Errors of reads are shown in the error box.
#include "db/database.h"
#include "maintenance/background_job.h"
#include "maintenance/catalogue.h"
#include "maintenance/database_session.h"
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
    ScriptConsole(AttachmentParameters where, UploadSwitch& uploads, UserDialogs& dialogs);
    // Returns at once: a read or job still waiting on the database is left
    // to end by itself (see BackgroundJob, DatabaseSession).
    ~ScriptConsole();

    ResultModel& results() { return m_results; }
    // The console's own connection: the grid, the table list, the columns.
    DatabaseSession& session() { return m_session; }
    // The job running now, if any; started / progressed / finished say how
    // it goes. While it runs, every command below that writes refuses.
    BackgroundJob& jobs() { return m_jobs; }
    bool busy() const { return m_jobs.busy(); }

    // Runs the editor's text, sent to the database whole, never split. A
    // query fills the grid once the database answers and commits nothing; a
    // query error is shown in the error box. A statement starts a job: it runs in a transaction of
    // its own, committed when it succeeds ("Script Executado com Sucesso!") and rolled back when it
    // fails ("Erro: " + the database's message).
    void runScript(const QString& text);

    // Table browser: each answer comes back by `listed` once read; a
    // failure is shown in the error box instead.
    void tables(std::function<void(const QStringList&)> listed);
    void columns(const QString& table, std::function<void(const QList<ColumnInfo>&)> listed);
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
    // "Zerar Tabelas": reads how many sales are still waiting to be sent,
    // says it and asks (No the default); on Yes starts the job that empties
    // the eight tables in one transaction, all or nothing. `asked(started)`
    // runs after the question. A failed read or delete empties nothing and
    // is shown in the error box.
    void emptyStoreData(std::function<void(bool started)> asked = {});

    void pauseSynchronisation();
    void resumeSynchronisation();

    // The console's export of `table` to `destination`: the grid shows the
    // table first, then a job writes the script and both confirmations are
    // shown when it ends; a failure of either is shown in the error box
    // instead, before either confirmation.
    void exportTable(const QString& table, const QString& destination);

  private:
    void showPlain(const QString& text);
    void showError(std::exception_ptr failure);

    AttachmentParameters m_where;
    UploadSwitch& m_uploads;
    UserDialogs& m_dialogs;
    DatabaseSession m_session;
    ResultModel m_results;
    BackgroundJob m_jobs;

    bool askAndEmptyStoreData(qint64 pending);
    void startNextCount();
    struct CountWanted {
        QString table;
        std::function<void(qint64)> counted;
    };
    std::optional<CountWanted> m_nextCount;
    BackgroundJob m_counts;
};

} // namespace tarnvik::maintenance
