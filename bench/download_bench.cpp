// Master data download at catalogue size, through the real code against the
// fake web service and real embedded Firebird databases:
//   - 20,000 products into an empty table, then the same list again (updates);
//   - 20,000 clients into an empty table.
// Each is compared with a floor measured in the same run on a database of its
// own: the same rows written by one statement prepared once, in a single
// transaction, with the values already converted (no HTTP, no JSON). Printed:
// rows/s, the ratio to the floor, the longest time the event loop went
// unserved during the download (a 5 ms timer measuring its own gaps, the
// HTTP call and the parse included), and the memory growth against the
// answer's size.
//
// Aims: ratio <= 2, stall <= 50 ms, memory growth <= 2x the answer.
#include "agent/agent_context.h"
#include "data/db_error.h"
#include "data/regional_format.h"
#include "download/client_download.h"
#include "download/product_download.h"
#include "process_memory.h"
#include "process_time.h"
#include "stall_probe.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

int kRows = 20000; // argv[1] overrides, for quick runs

// ---------------------------------------------------------------- memory

using bench::resetPeak;
using bench::statusKb;

// ---------------------------------------------------------------- answers

QByteArray productsAnswer(bool rename) {
    QByteArray out;
    out.reserve(kRows * 400);
    out += "{\"retorno\":true,\"produtos\":[";
    for (int i = 0; i < kRows; ++i) {
        if (i)
            out += ',';
        const QByteArray n = QByteArray::number(i + 1);
        out += "{\"prod_id\":" + n + ",\"prod_cod_barra\":\"789" + n.rightJustified(9, '0') +
               "\",\"prod_descr\":\"PRODUTO DE TESTE NUMERO " + n + (rename ? " NOVO" : "") +
               "\",\"prod_usa_balanca\":\"N\",\"prod_und_varejo\":\"UN\",\"prod_cfop\":\"5102\","
               "\"prod_ncm\":\"19059090\",\"prod_cst_icms\":\"60\",\"prod_aliq_icms\":\"18\","
               "\"preco_vv\":\"10.50\",\"preco_va\":9.9,\"preco_vp\":\"11,25\",\"qtde_atacado\":6,"
               "\"lucro_unit\":\"2.5\",\"prod_grupo_id\":3}";
    }
    return out + "]}";
}

QByteArray clientsAnswer() {
    QByteArray out;
    out.reserve(kRows * 500);
    out += "{\"retorno\":true,\"qtde\":" + QByteArray::number(kRows) + ",\"dados\":[";
    for (int i = 0; i < kRows; ++i) {
        if (i)
            out += ',';
        const QByteArray n = QByteArray::number(i + 1);
        out += "{\"cliente_id\":" + n + ",\"cliente_nome\":\"CLIENTE DE TESTE " + n +
               "\",\"cliente_cpf_cnpj\":\"123.456.789-00\",\"cliente_credito_liberado\":\"150.75\","
               "\"cliente_ativo\":1,\"rg\":\"12345678\",\"apelido\":null,"
               "\"dt_nascimento\":\"15/03/1990\",\"telefone\":\"11999990000\","
               "\"email\":\"cliente" +
               n +
               "@example.com\",\"uf\":\"SP\",\"ibge\":\"3550308\","
               "\"bairro\":\"CENTRO\",\"xmunicipio\":\"SAO PAULO\",\"cep\":\"01001-000\","
               "\"logradouro\":\"RUA A, 1\",\"dt_cadastro\":\"2023-10-05 14:30:00\","
               "\"dt_altera\":null}";
    }
    return out + "]}";
}

// ---------------------------------------------------------------- floors

using bench::cpuSeconds;
using bench::timeIt;
using bench::Timing;

void exec(QSqlQuery& q) {
    execOrThrow(q);
}

void beginOrThrow(QSqlDatabase db) {
    if (!db.transaction())
        throw DbError::from(db.lastError());
}

void commitOrThrow(QSqlDatabase db) {
    if (!db.commit())
        throw DbError::from(db.lastError());
}

Timing productFloor(QSqlDatabase db, bool update, bool rename) {
    beginOrThrow(db);
    QSqlQuery q(db);
    prepareOrThrow(
        q, update ? QStringLiteral("update produtos set EAN = ?, DESCRICAO = ?, USABALANCA = ?, "
                                   "UND = ?, CFOP = ?, NCM = ?, CST_ICMS = ?, ALIQ_ICMS = ?, "
                                   "PVENDA = ?, PATACADO = ?, PPRAZO = ?, QTDEATACADO = ?, "
                                   "LUCRO_UNITARIO = ?, GRUPO = ? where ID = ?")
                  : QStringLiteral("insert into produtos (EAN, DESCRICAO, USABALANCA, UND, CFOP, "
                                   "NCM, CST_ICMS, ALIQ_ICMS, PVENDA, PATACADO, PPRAZO, "
                                   "QTDEATACADO, LUCRO_UNITARIO, GRUPO, ID) "
                                   "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Values converted beforehand: the floor is the database's share only.
    struct Row {
        QString ean, descr;
        int id;
    };
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const QString n = QString::number(i + 1);
        rows.push_back({"789" + n.rightJustified(9, '0'),
                        "PRODUTO DE TESTE NUMERO " + n + (rename ? " NOVO" : ""), i + 1});
    }
    return timeIt([&] {
        for (const Row& r : rows) {
            q.bindValue(0, r.ean);
            q.bindValue(1, r.descr);
            q.bindValue(2, QStringLiteral("N"));
            q.bindValue(3, QStringLiteral("UN"));
            q.bindValue(4, 5102);
            q.bindValue(5, QStringLiteral("19059090"));
            q.bindValue(6, 60);
            q.bindValue(7, 18.0);
            q.bindValue(8, 10.5);
            q.bindValue(9, 9.9);
            q.bindValue(10, 11.25);
            q.bindValue(11, 6.0);
            q.bindValue(12, 2.5);
            q.bindValue(13, 3);
            q.bindValue(14, r.id);
            exec(q);
        }
        commitOrThrow(db);
    });
}

Timing clientFloor(QSqlDatabase db) {
    beginOrThrow(db);
    QSqlQuery q(db);
    prepareOrThrow(
        q, QStringLiteral("insert into clientes (ID, NOME, CPF, CREDITO, SITUACAO, RG, "
                          "DT_NASCIMENTO, TELEFONE, EMAIL, UF, IBGE, BAIRRO, XMUNICIPIO, CEP, "
                          "LOGRADOURO, DT_CADASTRO) "
                          "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    std::vector<std::pair<QString, QString>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const QString n = QString::number(i + 1);
        rows.push_back({"CLIENTE DE TESTE " + n, "cliente" + n + "@example.com"});
    }
    const QDate birth(1990, 3, 15);
    const QDateTime registered(QDate(2023, 10, 5), QTime(14, 30), Qt::UTC);
    int id = 0;
    return timeIt([&] {
        for (const auto& [nome, email] : rows) {
            q.bindValue(0, ++id);
            q.bindValue(1, nome);
            q.bindValue(2, QStringLiteral("123.456.789-00"));
            q.bindValue(3, 150.75);
            q.bindValue(4, 1);
            q.bindValue(5, QStringLiteral("12345678"));
            q.bindValue(6, birth);
            q.bindValue(7, QStringLiteral("11999990000"));
            q.bindValue(8, email);
            q.bindValue(9, QStringLiteral("SP"));
            q.bindValue(10, QStringLiteral("3550308"));
            q.bindValue(11, QStringLiteral("CENTRO"));
            q.bindValue(12, QStringLiteral("SAO PAULO"));
            q.bindValue(13, QStringLiteral("01001-000"));
            q.bindValue(14, QStringLiteral("RUA A, 1"));
            q.bindValue(15, registered);
            exec(q);
        }
        commitOrThrow(db);
    });
}

// ---------------------------------------------------------------- runs

long liveHeapKb() {
    const struct mallinfo2 mi = mallinfo2();
    return long((mi.uordblks + mi.hblkhd) / 1024);
}

struct Measure {
    Timing time;
    // Longest unserved gap of the window's event loop over the whole
    // download: the request, the parse, the rows and the price list.
    double stallMs = 0;
    long peakGrowthKb = 0; // resident peak over the whole download
    long livePeakKb = 0;   // heap in use, highest sample (every 5 ms)
    // Moments, in ms from the start, of the log lines.
    QList<QPair<double, QString>> marks;
};

// Runs `download` with a 5 ms timer measuring how long the event loop went
// unserved, the phases, and the memory.
Measure measureDownload(ProgressBoard& board, const std::function<void()>& download) {
    Measure m;
    QElapsedTimer sinceTick;
    QElapsedTimer sinceStart;
    long heapBefore = 0;
    const auto noteGap = [&] {
        m.livePeakKb = std::max(m.livePeakKb, liveHeapKb() - heapBefore);
        m.stallMs = std::max(m.stallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    };
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, noteGap);
    const QMetaObject::Connection logged =
        QObject::connect(&board, &ProgressBoard::logAppended, [&](const QString& line) {
            m.marks.append({double(sinceStart.nsecsElapsed()) / 1e6, line});
        });
    QCoreApplication::processEvents();
    resetPeak();
    const long rssBefore = statusKb("VmRSS");
    heapBefore = liveHeapKb();
    probe.start();
    sinceTick.start();
    sinceStart.start();
    m.time = timeIt(download);
    // The gap up to the end of the download counts too.
    noteGap();
    probe.stop();
    QObject::disconnect(logged);
    m.peakGrowthKb = statusKb("VmHWM") - rssBefore;
    return m;
}

double markAt(const Measure& m, const QString& startOfLine) {
    for (const auto& [at, line] : m.marks)
        if (line.startsWith(startOfLine))
            return at;
    return -1;
}

struct Agent {
    Agent() {
        t.seedBranch(7, QStringLiteral("KOVRA"), 1, 1);
        t.ctx.station.settings.vFranquia = QStringLiteral("KOVRA");
    }
    TestContext t;
};

void report(const char* what, const Measure& m, const Timing& floorBefore, const Timing& floorAfter,
            qsizetype answerBytes, const QStringList& log) {
    const bool failed = log.contains(QStringLiteral("Erro ao Receber dados do Servidor..."));
    const double floor = (floorBefore.wall + floorAfter.wall) / 2;
    const double floorCpu = (floorBefore.cpu + floorAfter.cpu) / 2;
    const double total = m.time.wall * 1000;
    std::printf("%s%s\n", what, failed ? "  ** THE DOWNLOAD FAILED **" : "");
    if (failed)
        std::printf("  %s\n", qPrintable(log.last()));
    std::printf("  download   %8.2f s  %8.0f rows/s  (processor %.2f s)\n", m.time.wall,
                kRows / m.time.wall, m.time.cpu);
    std::printf("  floor      %8.2f s  %8.0f rows/s  (before %.2f s, after %.2f s; processor "
                "%.2f s)\n",
                floor, kRows / floor, floorBefore.wall, floorAfter.wall, floorCpu);
    std::printf("  ratio      %8.2f   (aim <= 2); processor time ratio %.2f\n", m.time.wall / floor,
                m.time.cpu / floorCpu);
    std::printf("  max stall  %8.1f ms (aim <= 50)\n", m.stallMs);
    const double connecting = markAt(m, QStringLiteral("Conectando"));
    const double receiving = markAt(m, QStringLiteral("Recebendo"));
    const double received = markAt(m, QStringLiteral("Recebidos"));
    std::printf("  phases     request %.0f ms, parse %.0f ms, rows and the rest %.0f ms\n",
                receiving - connecting, received - receiving, total - received);
    std::printf("  memory     answer %.1f MB; heap in use at its highest +%.1f MB = %.2fx (aim "
                "<= 2); resident peak +%.1f MB = %.2fx\n",
                answerBytes / 1e6, m.livePeakKb / 1024.0,
                m.livePeakKb * 1024.0 / double(answerBytes), m.peakGrowthKb / 1024.0,
                m.peakGrowthKb * 1024.0 / double(answerBytes));
    std::fflush(stdout);
}

const QString kProductsRoute = QStringLiteral("/delphi/getprodutospdvquelmaris");
const QString kClientsRoute = QStringLiteral("/delphi/getclientes");

// The fake web service in a process of its own, so that its copies of the
// answer stay out of this process's memory figures. It serves one answer,
// prints its port and the answer's size, and ends when its input closes.
class ServiceProcess {
  public:
    explicit ServiceProcess(const char* what) {
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_child.start(QCoreApplication::applicationFilePath(),
                      {QString::number(kRows), QStringLiteral("serve"), QString::fromLatin1(what)});
        while (!m_child.canReadLine())
            if (!m_child.waitForReadyRead(60000))
                throw std::runtime_error("the service process did not start");
        const QList<QByteArray> words = m_child.readLine().trimmed().split(' ');
        m_port = words.value(0).toInt();
        answerBytes = words.value(1).toLongLong();
    }
    ~ServiceProcess() {
        m_child.closeWriteChannel();
        if (!m_child.waitForFinished(10000))
            m_child.kill();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    qsizetype answerBytes = 0;

  private:
    QProcess m_child;
    int m_port = 0;
};

int serve(const QByteArray& what) {
    FakeWebService web;
    ScriptedAnswer a;
    a.body = what == "clients" ? clientsAnswer() : productsAnswer(what == "renamed");
    web.setAnswer(what == "clients" ? kClientsRoute : kProductsRoute, a);
    std::printf("%d %lld\n", web.port(), static_cast<long long>(a.body.size()));
    std::fflush(stdout);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

void productsPhase() {
    Agent agent;
    TestContext floorBefore;
    TestContext floorAfter;
    ProgressBoard& board = agent.t.ctx.screen.board;
    {
        ServiceProcess web("products");
        agent.t.ctx.station.settings.vBASEUrl = web.baseUrl();
        const Timing before = productFloor(floorBefore.ctx.station.database.handle(), false, false);
        const Measure m = measureDownload(board, [&] {
            receiveProducts(agent.t.ctx.station, agent.t.ctx.web.channel1, agent.t.ctx.screen,
                            agent.t.ctx.clock);
        });
        const Timing after = productFloor(floorAfter.ctx.station.database.handle(), false, false);
        report("products into an empty table", m, before, after, web.answerBytes, board.lines());
    }
    {
        ServiceProcess web("renamed");
        agent.t.ctx.station.settings.vBASEUrl = web.baseUrl();
        board.clearLog();
        const Timing before = productFloor(floorBefore.ctx.station.database.handle(), true, true);
        const Measure m = measureDownload(board, [&] {
            receiveProducts(agent.t.ctx.station, agent.t.ctx.web.channel1, agent.t.ctx.screen,
                            agent.t.ctx.clock);
        });
        const Timing after = productFloor(floorAfter.ctx.station.database.handle(), true, true);
        report("\nproducts again, as updates (same process: heap already grown)", m, before, after,
               web.answerBytes, board.lines());
    }
}

void clientsPhase() {
    ServiceProcess web("clients");
    Agent agent;
    agent.t.ctx.station.settings.vBASEUrl = web.baseUrl();
    TestContext floorBefore;
    TestContext floorAfter;
    const Timing before = clientFloor(floorBefore.ctx.station.database.handle());
    const Measure m = measureDownload(agent.t.ctx.screen.board, [&] {
        receiveClients(agent.t.ctx.station, agent.t.ctx.web.channel1, agent.t.ctx.screen,
                       agent.t.ctx.clock);
    });
    const Timing after = clientFloor(floorAfter.ctx.station.database.handle());
    report("\nclients into an empty table", m, before, after, web.answerBytes,
           agent.t.ctx.screen.board.lines());
}

} // namespace

// bench_download [rows] [products|clients]: without a phase, each phase runs
// in a process of its own, so that every memory figure starts from a cold heap.
int main(int argc, char** argv) {
    // The parse and the writes run on worker threads; one arena keeps their
    // allocations in the heap figure (glibc reports the main arena only).
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    if (argc > 1)
        kRows = std::max(1, QByteArray(argv[1]).toInt());
    const QByteArray phase = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    RegionalFormat::setCurrent(RegionalFormat::brazilian());
    if (phase == "serve")
        return serve(argc > 3 ? QByteArray(argv[3]) : QByteArray());

    if (phase.isEmpty()) {
        std::printf("bench_download: %d rows per list; each floor runs on a fresh database "
                    "before and after the download; the fake service runs in a process of "
                    "its own\n",
                    kRows);
        // What the machine itself does to an idle event loop: the stalls
        // below cannot be read finer than this.
        bench::StallProbe idle;
        idle.start();
        QEventLoop wait;
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);
        wait.exec();
        std::printf("idle event loop on this machine: longest gap %.1f ms over 2 s\n\n",
                    idle.stop());
        std::fflush(stdout);
        int status = 0;
        for (const char* p : {"products", "clients"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString::number(kRows), QString::fromLatin1(p)});
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                status = 1;
        }
        return status;
    }
    try {
        if (phase == "products")
            productsPhase();
        else if (phase == "clients")
            clientsPhase();
        else
            throw std::runtime_error("unknown phase " + phase.toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_download: %s\n", e.what());
        return 1;
    }
    return 0;
}
