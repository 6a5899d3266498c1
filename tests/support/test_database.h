#pragma once
// Fresh Firebird databases for tests, created from tests/fixtures/schema.sql
// exactly as the POS front end would have them.
//
// Embedded (local attachment): the fixture is run once per test process
// through isql-fb into a template file, and every fresh database is a copy of
// it in the caller's folder.
// Server (TCP attachment on 127.0.0.1): needs the Firebird server that
// .ci/run starts; TARNVIK_TEST_FB_HOST (default 127.0.0.1) and
// TARNVIK_TEST_FB_PASSWORD (default "tarnvik-ci") name it. A missing server is
// a test failure, never a skip.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace tarnvik::test {

QString schemaFixturePath();
QString serverHost();
QString serverPassword(); // the SYSDBA password of the test server

// Path of a new database file in `dir`, from the fixture. Throws std::runtime_error.
QString createEmbeddedDatabase(const QString& dir, const QString& fileName = "pos.fdb");

// Same, reachable by the test server (file made readable for it); returns the
// path on the server's host. Throws std::runtime_error with a clear message
// when the server does not answer.
QString createServerDatabase(const QString& dir, const QString& fileName = "pos-tcp.fdb");

// Runs statements through a separate connection of its own (committed), for
// seeding and checking rows. Throws std::runtime_error with the SQL and error.
class SqlSeeder {
  public:
    explicit SqlSeeder(const QString& embeddedPath);
    ~SqlSeeder();
    void exec(const QString& sql);
    void execAll(const QStringList& statements);
    QVariant scalar(const QString& sql);          // first column of first row
    QList<QVariantList> rows(const QString& sql); // every row
    QSqlDatabase db() const;

  private:
    QString m_name;
};

} // namespace tarnvik::test
