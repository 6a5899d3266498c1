// Exporting a large vendas table as an INSERT script (exportaFirebird, as
// the console's "Exportar" runs it: the file written beside its destination
// and renamed into place), on a fresh embedded Firebird database.
//
// The floor, measured in the same run: the same rows read forward-only and
// the same text written by a bare loop that knows the table's column types
// in advance, into a plain file. Both files are compared byte for byte.
//
// Printed: rows/s of both (best of three alternating runs), their ratio (aim
// <= 1.5), the processor time of each, the peak resident memory growth of an
// export of N/10 rows and of N rows (aim: about the same, the rows are
// streamed), and how long the console's result grid takes to open a query
// over the whole table and show its first rows.
//
//   bench_export [N]     (default 1000000)
#include "db/database.h"
#include "db/db_error.h"
#include "maintenance/result_model.h"
#include "maintenance/script_console.h"
#include "maintenance/script_writer.h"
#include "ports/progress_board.h"
#include "process_memory.h"
#include "process_time.h"
#include "station/scheduler.h"
#include "support/recording_dialogs.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

using namespace tarnvik;
using namespace tarnvik::maintenance;
using namespace tarnvik::test;

namespace {

using bench::resetPeak;
using bench::statusKb;
using bench::timeIt;
using bench::Timing;

// N sales in one statement: accents, apostrophes, fractions, NULLs.
void seedSales(Database& db, int n) {
    QSqlQuery q(db.handle());
    execOrThrow(
        q, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                          "insert into vendas (NUM_FAT, DATA, CLIENTEID, CLIENTE_CPF, CLIENTENOME, "
                          "OPERADORID, QTDEITENS, TOTALPRODUTOS, TOTALDESCONTO, TOTALPAGAR, "
                          "DINHEIRORECEBIDO, TROCO, CARTAO, HOSTNAME, SITUACAO, SINCRONIZA, "
                          "NUM_FAT_WEB, HORARIO, NFCE_DT) values (:i, dateadd(mod(:i, 365) day to "
                          "date '2024-01-01'), mod(:i, 5000), '123.456.789-00', iif(mod(:i, 3) = "
                          "0, 'Joana D''Ávila', 'José da Silva Ação'), mod(:i, 7), mod(:i, 9) + 1, "
                          "31.5 + mod(:i, 100) * 0.25, 0, 31.25, 50, 18.75, 0.1, 'CAIXA-01', 1, "
                          "mod(:i, 2), iif(mod(:i, 2) = 0, null, :i), '09:11:18', iif(mod(:i, 4) = "
                          "0, null, date '2024-03-05')); i = i + 1; end end")
               .arg(n));
}

QString floatText(float v) {
    std::array<char, 32> buffer{};
    const auto r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return QString::fromLatin1(buffer.data(), r.ptr - buffer.data());
}

// The bare loop: the table's types are known, every value is written straight.
qint64 floorExport(const QSqlDatabase& db, const QString& path) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    execOrThrow(q, QStringLiteral("SELECT * FROM \"VENDAS\""));
    const QSqlRecord rec = q.record();
    QStringList names;
    for (int i = 0; i < rec.count(); ++i)
        names << QLatin1Char('"') + rec.fieldName(i) + QLatin1Char('"'); // plain names
    const QString head =
        QStringLiteral("INSERT INTO db_VENDAS (") + names.join(", ") + QStringLiteral(") VALUES (");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the floor's file");
    QByteArray chunk("\xEF\xBB\xBF");
    qint64 rows = 0;
    QString line;
    while (q.next()) {
        line = head;
        for (int i = 0; i < rec.count(); ++i) {
            if (i > 0)
                line += QStringLiteral(", ");
            const QVariant v = q.value(i);
            if (v.isNull()) {
                line += QStringLiteral("NULL");
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
                line += QString::number(v.toLongLong());
                break;
            case QMetaType::Double:
                line += floatText(v.toFloat()); // every fraction of vendas is a FLOAT
                break;
            case QMetaType::QDate:
                line += QLatin1Char('\'') + v.toDate().toString(Qt::ISODate) + QLatin1Char('\'');
                break;
            default:
                line += QLatin1Char('\'') + v.toString().replace("'", "''") + QLatin1Char('\'');
            }
        }
        line += QStringLiteral(");\r\n");
        chunk += line.toUtf8();
        ++rows;
        if (chunk.size() >= 64 * 1024) {
            out.write(chunk);
            chunk.clear();
        }
    }
    out.write(chunk);
    return rows;
}

qint64 realExport(Database& database, const QString& path, int limit = 0) {
    QSqlQuery q(database.handle());
    q.setForwardOnly(true);
    QString select = QStringLiteral("SELECT * FROM \"VENDAS\"");
    if (limit > 0)
        select += QStringLiteral(" ROWS %1").arg(limit);
    execOrThrow(q, select);
    return exportaFirebird(q, path, exportTarget(QStringLiteral("VENDAS")));
}

QByteArray digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 1000000;
    try {
        QTemporaryDir dir;
        const QString dbPath = createEmbeddedDatabase(dir.path());
        Database database;
        database.attach(AttachmentParameters{QString(), dbPath, serverPassword()});

        const Timing seeding = timeIt([&] { seedSales(database, n); });
        std::printf("seeded %d vendas rows in %.1f s (one statement)\n", n, seeding.wall);

        const QString realPath = QDir(dir.path()).filePath("vendas.sql");
        const QString floorPath = QDir(dir.path()).filePath("vendas-floor.sql");

        // Peak memory growth: N/10 rows, then N rows.
        long growthTenth = 0;
        long growthAll = 0;
        for (int limit : {n / 10, 0}) {
            resetPeak();
            const long base = statusKb("VmRSS");
            realExport(database, realPath, limit);
            (limit ? growthTenth : growthAll) = statusKb("VmHWM") - base;
        }

        Timing bestReal{1e9, 0};
        Timing bestFloor{1e9, 0};
        for (int round = 0; round < 3; ++round) {
            const Timing f = timeIt([&] { floorExport(database.handle(), floorPath); });
            const Timing r = timeIt([&] { realExport(database, realPath); });
            if (f.wall < bestFloor.wall)
                bestFloor = f;
            if (r.wall < bestReal.wall)
                bestReal = r;
        }
        const bool same = digest(realPath) == digest(floorPath);
        std::printf("script: %.1f MB, identical to the floor's: %s\n",
                    double(QFileInfo(realPath).size()) / 1e6, same ? "yes" : "NO");
        std::printf("export (real): %.0f rows/s, %.2f s, processor %.2f s\n", n / bestReal.wall,
                    bestReal.wall, bestReal.cpu);
        std::printf("floor (bare loop): %.0f rows/s, %.2f s, processor %.2f s\n",
                    n / bestFloor.wall, bestFloor.wall, bestFloor.cpu);
        std::printf("ratio real/floor: %.2f (processor %.2f), aim <= 1.5\n",
                    bestReal.wall / bestFloor.wall, bestReal.cpu / bestFloor.cpu);
        std::printf("peak memory growth: %ld kB for %d rows, %ld kB for %d rows\n", growthTenth,
                    n / 10, growthAll, n);

        // The console's grid over the whole table.
        RecordingDialogs dialogs;
        ProgressBoard board;
        Scheduler scheduler(board);
        ScriptConsole console(database.parameters(), scheduler, dialogs);
        // From the click to the first rows in the grid: the console's own
        // attachment is made by this first read.
        const Timing grid = timeIt([&] {
            console.runScript(QStringLiteral("select * from vendas"));
            if (!QTest::qWaitFor([&] { return !console.session().busy(); }, 60000))
                throw std::runtime_error("the grid's first rows did not come");
        });
        std::printf("grid: first %d rows shown %.0f ms after the query was run (of %d)\n",
                    console.results().rowCount(), grid.wall * 1000, n);
        return same ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        return 1;
    }
}
