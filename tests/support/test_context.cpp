#include "support/test_context.h"

#include "support/test_database.h"
#include <stdexcept>

namespace tarnvik::test {

TestContext::TestContext(bool withDatabase) {
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary application folder");
    ctx.station.appDir = m_dir.path();

    // A store server terminal on a local attachment; the web service URL is
    // left for each test to point at its fake service.
    ctx.station.settings.vCONFIG_SERVIDOR.clear();
    ctx.station.settings.vTERMINAL = QStringLiteral("1");
    ctx.station.settings.vBASEUrl.clear();
    ctx.station.settings.vFranquia = QStringLiteral("FRQ01");
    ctx.station.settings.vTimeOut = QStringLiteral("5000");
    ctx.station.secrets.dbPassword = serverPassword(); // a local attachment ignores it

    if (!withDatabase)
        return;
    m_dbPath = createEmbeddedDatabase(m_dir.path());
    ctx.station.settings.vCONFIG_BASE = m_dbPath;
    // Through the program's own connection code, as the start steps do.
    ctx.station.database.attach(attachmentOf(ctx.station.settings, ctx.station.secrets.dbPassword));
    ctx.station.branch.refresh(ctx.station.database.handle());
}

TestContext::~TestContext() = default;

SqlSeeder& TestContext::seeder() {
    if (m_dbPath.isEmpty())
        throw std::logic_error("TestContext::seeder() needs a context built with a database");
    if (!m_seeder)
        m_seeder = std::make_unique<SqlSeeder>(m_dbPath);
    return *m_seeder;
}

void TestContext::seedBranch(int id, const QString& franquia, int envia, int recebe) {
    QString quoted = franquia;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    seeder().exec(QStringLiteral("insert into filial (ID, FRANQUIA, ENVIA, RECEBE) "
                                 "values (%1, '%2', %3, %4)")
                      .arg(id)
                      .arg(quoted)
                      .arg(envia)
                      .arg(recebe));
    ctx.station.branch.refresh(ctx.station.database.handle());
}

} // namespace tarnvik::test
