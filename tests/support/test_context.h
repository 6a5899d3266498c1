#pragma once
// An AgentContext as the running program has it, built headless: a temporary
// application folder, a fresh embedded database from the fixture (opened
// through the real connection code), the progress board, the scheduler and
// recording dialogs.
#include "agent/agent_context.h"
#include "support/recording_dialogs.h"
#include <QTemporaryDir>
#include <memory>

namespace tarnvik::test {

class TestContext {
  public:
    // withDatabase: create and open a fresh embedded database (settings
    // vCONFIG_SERVIDOR empty, vCONFIG_BASE the file, vTERMINAL "1").
    explicit TestContext(bool withDatabase = true);
    ~TestContext();

    QString dir() const { return m_dir.path(); }
    QString dbPath() const { return m_dbPath; }
    // Seeds through a second connection; call seeder() after openDatabase.
    class SqlSeeder& seeder();

    // Inserts a filial row (ID 7, FRANQUIA "FRQ01", ENVIA/RECEBE 1 by default)
    // and refreshes the Branch record.
    void seedBranch(int id = 7, const QString& franquia = "FRQ01", int envia = 1, int recebe = 1);

    QTemporaryDir m_dir;
    QString m_dbPath;
    ProgressBoard board;
    Scheduler scheduler{board};
    RecordingDialogs dialogs;
    AgentContext ctx{board, scheduler, dialogs};

  private:
    std::unique_ptr<class SqlSeeder> m_seeder;
};

} // namespace tarnvik::test
