// Without the Firebird driver plug-in the connection fails with a message
// that says what is missing, instead of Qt's bare "Driver not loaded".
#include "db/database.h"
#include "db/db_error.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarnvik;

class DatabaseWithoutDriverTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // An empty plug-in folder, before any SQL driver has been looked for.
        QVERIFY(m_noPlugins.isValid());
        QCoreApplication::setLibraryPaths({m_noPlugins.path()});
    }

    void missingDriverIsNamed() {
        Database db;
        try {
            db.attach(AttachmentParameters{QString(), m_noPlugins.filePath("pos.fdb"), QString()});
            QFAIL("no driver, no connection");
        } catch (const DbError& e) {
            const QString msg = QString::fromStdString(e.what());
            QVERIFY2(msg.contains("QIBASE") && msg.contains("libqt6sql6-ibase"), qPrintable(msg));
        }
        QVERIFY(!db.isOpen());
        QVERIFY_THROWS_EXCEPTION(DbError, db.ensureOpen());
    }

  private:
    QTemporaryDir m_noPlugins;
};

QTEST_GUILESS_MAIN(DatabaseWithoutDriverTest)
#include "database_without_driver_test.moc"
