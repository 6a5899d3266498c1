// Master data download at catalogue size: the receive run ("Receber Dados")
// of a real engine on its own thread, against the fake web service (in a
// process of its own) and real embedded Firebird databases. The benchmark's
// main thread plays the window: it sends engine.receive() and hears of the
// run's end by the engine's commandEnded signal.
//   - a run into empty tables: 20,000 clients, then 20,000 products;
//   - a run again, the products renamed: both lists as updates.
// Each round makes a fresh store and runs both; several rounds in one run
// give each ratio's best and median.
// Each list's share of the run is told apart by the Progress log lines the
// engine publishes (their arrival on the main thread). Each list is compared
// with a floor measured in the same round on a database of its own: the
// same rows written by one statement prepared once, in a single transaction,
// with the values already converted (no HTTP, no JSON): an INSERT into the
// empty table, an UPDATE by key for the second run. Printed: rows/s, the
// ratio to the floor, the main thread's longest unserved gap (a 5 ms timer
// measuring its own gaps) over each list and over the whole run, and the
// heap growth against each answer's size; at the end each ratio's best and
// median over the rounds.
//
// Aims: ratio <= 1.5, stall <= 50 ms, memory growth <= 2x the answer.
//
//   bench_download [rows] [rounds]     (defaults 20000 and 3)
#include "agent/agent_context.h"
#include "data/regional_format.h"
#include "db/db_error.h"
#include "engine_store.h"
#include "process_memory.h"
#include "process_time.h"
#include "stall_probe.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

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

Timing clientFloor(QSqlDatabase db, bool update) {
    beginOrThrow(db);
    QSqlQuery q(db);
    prepareOrThrow(
        q, update ? QStringLiteral("update clientes set NOME = ?, CPF = ?, CREDITO = ?, "
                                   "SITUACAO = ?, RG = ?, DT_NASCIMENTO = ?, TELEFONE = ?, "
                                   "EMAIL = ?, UF = ?, IBGE = ?, BAIRRO = ?, XMUNICIPIO = ?, "
                                   "CEP = ?, LOGRADOURO = ?, DT_CADASTRO = ? where ID = ?")
                  : QStringLiteral("insert into clientes (NOME, CPF, CREDITO, SITUACAO, RG, "
                                   "DT_NASCIMENTO, TELEFONE, EMAIL, UF, IBGE, BAIRRO, "
                                   "XMUNICIPIO, CEP, LOGRADOURO, DT_CADASTRO, ID) "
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
            q.bindValue(0, nome);
            q.bindValue(1, QStringLiteral("123.456.789-00"));
            q.bindValue(2, 150.75);
            q.bindValue(3, 1);
            q.bindValue(4, QStringLiteral("12345678"));
            q.bindValue(5, birth);
            q.bindValue(6, QStringLiteral("11999990000"));
            q.bindValue(7, email);
            q.bindValue(8, QStringLiteral("SP"));
            q.bindValue(9, QStringLiteral("3550308"));
            q.bindValue(10, QStringLiteral("CENTRO"));
            q.bindValue(11, QStringLiteral("SAO PAULO"));
            q.bindValue(12, QStringLiteral("01001-000"));
            q.bindValue(13, QStringLiteral("RUA A, 1"));
            q.bindValue(14, registered);
            q.bindValue(15, ++id);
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

// A receive run seen from the main thread.
struct Measure {
    Timing time; // engine.receive() to the news of commandEnded
    // The main thread's event-loop gaps, (ms from the start, gap ms), noted
    // every 5 ms, and the heap in use over its level at the start (all
    // threads: one arena), sampled at the same ticks.
    std::vector<std::pair<double, double>> gaps;
    std::vector<std::pair<double, long>> heap;
    long peakGrowthKb = 0; // resident peak over the whole run
    // Moments, in ms from the start, of the Progress log lines.
    QList<QPair<double, QString>> marks;
};

// The part of the run between two moments: its stall and heap peak.
struct Segment {
    double fromMs = 0;
    double toMs = 0;
    double stallMs = 0;
    long livePeakKb = 0;
};

Segment segmentOf(const Measure& m, double fromMs, double toMs) {
    Segment s{fromMs, toMs, 0, 0};
    for (const auto& [at, gap] : m.gaps)
        // A gap is charged to the segment it ended in.
        if (at > fromMs && at <= toMs)
            s.stallMs = std::max(s.stallMs, gap);
    for (const auto& [at, kb] : m.heap)
        if (at >= fromMs && at <= toMs)
            s.livePeakKb = std::max(s.livePeakKb, kb);
    return s;
}

// The first line starting with `startOfLine` at or after `fromMs`; -1 if none.
double markAt(const Measure& m, const QString& startOfLine, double fromMs = 0) {
    for (const auto& [at, line] : m.marks)
        if (at >= fromMs && line.startsWith(startOfLine))
            return at;
    return -1;
}

// Runs engine.receive() with the main thread's probe on, then `next`.
void measureReceive(Engine& engine, Measure& m, const bench::Steps::Next& next) {
    struct Probe {
        QTimer timer;
        QElapsedTimer sinceTick;
        QElapsedTimer sinceStart;
        long heapBefore = 0;
        long rssBefore = 0;
        double cpu = 0;
        QMetaObject::Connection logged;
    };
    auto p = std::make_shared<Probe>();
    const auto note = [&m, raw = p.get()] {
        const double at = double(raw->sinceStart.nsecsElapsed()) / 1e6;
        m.gaps.emplace_back(at, double(raw->sinceTick.nsecsElapsed()) / 1e6);
        m.heap.emplace_back(at, liveHeapKb() - raw->heapBefore);
        raw->sinceTick.restart();
    };
    p->timer.setTimerType(Qt::PreciseTimer);
    p->timer.setInterval(5);
    QObject::connect(&p->timer, &QTimer::timeout, note);
    p->logged =
        QObject::connect(&engine.board(), &ProgressBoard::logAppended, qApp,
                         [&m, raw = p.get()](const QString& line) {
                             m.marks.append({double(raw->sinceStart.nsecsElapsed()) / 1e6, line});
                         });
    bench::whenCommandEnded(engine, [&m, p, note, next] {
        m.time.wall = double(p->sinceStart.nsecsElapsed()) / 1e9;
        m.time.cpu = cpuSeconds() - p->cpu;
        // The gap up to the end of the run counts too.
        note();
        p->timer.stop();
        QObject::disconnect(p->logged);
        m.peakGrowthKb = statusKb("VmHWM") - p->rssBefore;
        next();
    });
    resetPeak();
    p->rssBefore = statusKb("VmRSS");
    p->heapBefore = liveHeapKb();
    p->cpu = cpuSeconds();
    p->timer.start();
    p->sinceTick.start();
    p->sinceStart.start();
    engine.receive();
}

bool failed(const Measure& m) {
    for (const auto& mark : m.marks)
        if (mark.second == QStringLiteral("Erro ao Receber dados do Servidor..."))
            return true;
    return false;
}

// One list's share of a receive run, against its floors when it has them.
// Returns the ratio to the floor (0 without one) and, in `memory`, the heap
// growth against the answer.
double report(const char* what, const Measure& m, const Segment& s, const Timing* floorBefore,
              const Timing* floorAfter, qsizetype answerBytes, double& memory) {
    double ratio = 0;
    const double seconds = (s.toMs - s.fromMs) / 1000;
    std::printf("%s\n", what);
    std::printf("  download   %8.2f s  %8.0f rows/s\n", seconds, kRows / seconds);
    if (floorBefore && floorAfter) {
        const double floor = (floorBefore->wall + floorAfter->wall) / 2;
        std::printf("  floor      %8.2f s  %8.0f rows/s  (before %.2f s, after %.2f s)\n", floor,
                    kRows / floor, floorBefore->wall, floorAfter->wall);
        ratio = seconds / floor;
        std::printf("  ratio      %8.2f   (aim <= 1.5)\n", ratio);
    }
    std::printf("  max stall  %8.1f ms of the main thread (aim <= 50)\n", s.stallMs);
    const double connecting = markAt(m, QStringLiteral("Conectando"), s.fromMs);
    const double receiving = markAt(m, QStringLiteral("Recebendo"), s.fromMs);
    const double received = markAt(m, QStringLiteral("Recebidos"), s.fromMs);
    std::printf("  phases     request %.0f ms, parse %.0f ms, rows and the rest %.0f ms\n",
                receiving - connecting, received - receiving, s.toMs - received);
    std::printf("  memory     answer %.1f MB; heap in use at its highest +%.1f MB = %.2fx (aim "
                "<= 2)\n",
                answerBytes / 1e6, s.livePeakKb / 1024.0,
                s.livePeakKb * 1024.0 / double(answerBytes));
    std::fflush(stdout);
    memory = s.livePeakKb * 1024.0 / double(answerBytes);
    return ratio;
}

// The run as a whole, and where its lists begin and end.
struct RunSegments {
    Segment clients, products, rest, whole;
};

RunSegments segmentsOf(const Measure& m) {
    const double total = m.time.wall * 1000;
    const double productsFrom =
        markAt(m, QStringLiteral("Preparando Componente para Atualizar Dados Operador"));
    const double summary = markAt(m, QStringLiteral("-------------------------------------"));
    if (productsFrom < 0 || summary < 0)
        throw std::runtime_error("the receive run's log lines were not seen");
    return {segmentOf(m, 0, productsFrom), segmentOf(m, productsFrom, summary),
            segmentOf(m, summary, total), segmentOf(m, 0, total)};
}

void reportRun(const Measure& m, const RunSegments& r) {
    std::printf("  whole run  %8.2f s (processor %.2f s); main thread's longest stall %.1f ms; "
                "after the lists (summary, price list, stamp) %.0f ms; resident peak +%.1f MB\n",
                m.time.wall, m.time.cpu, r.whole.stallMs, r.rest.toMs - r.rest.fromMs,
                m.peakGrowthKb / 1024.0);
    std::fflush(stdout);
}

const QString kProductsRoute = QStringLiteral("/delphi/getprodutospdvquelmaris");
const QString kClientsRoute = QStringLiteral("/delphi/getclientes");

// The fake web service in a process of its own, so that its copies of the
// answers stay out of this process's memory figures. It serves the clients
// and a products answer, prints its port and the answers' sizes, and ends
// when its input closes.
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
        productsBytes = words.value(1).toLongLong();
        clientsBytes = words.value(2).toLongLong();
    }
    ~ServiceProcess() {
        m_child.closeWriteChannel();
        if (!m_child.waitForFinished(10000))
            m_child.kill();
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    qsizetype productsBytes = 0;
    qsizetype clientsBytes = 0;

  private:
    QProcess m_child;
    int m_port = 0;
};

int serve(const QByteArray& what) {
    FakeWebService web;
    ScriptedAnswer products;
    products.body = productsAnswer(what == "renamed");
    web.setAnswer(kProductsRoute, products);
    ScriptedAnswer clients;
    clients.body = clientsAnswer();
    web.setAnswer(kClientsRoute, clients);
    std::printf("%d %lld %lld\n", web.port(), static_cast<long long>(products.body.size()),
                static_cast<long long>(clients.body.size()));
    std::fflush(stdout);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}

// What one list gave over the rounds.
struct Figures {
    const char* what;
    std::vector<double> ratios;
    std::vector<double> stalls;
    std::vector<double> memory;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The floors of one round and the databases they write on: inserts on the
// fresh ones, updates on the same ones afterwards.
struct Round {
    TestContext productsBefore, productsAfter, clientsBefore, clientsAfter;
    Timing pInsertBefore, pInsertAfter, pUpdateBefore, pUpdateAfter;
    Timing cInsertBefore, cInsertAfter, cUpdateBefore, cUpdateAfter;
    std::unique_ptr<ServiceProcess> web;
    std::unique_ptr<bench::EngineStore> store;
    Measure first, second;
};

QSqlDatabase handleOf(TestContext& tc) {
    return tc.ctx.station.database.handle();
}

} // namespace

int main(int argc, char** argv) {
    // The parse and the writes run on other threads; one arena keeps their
    // allocations in the heap figure (glibc reports the main arena only).
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    if (argc > 1)
        kRows = std::max(1, QByteArray(argv[1]).toInt());
    const QByteArray phase = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    RegionalFormat::setCurrent(RegionalFormat::brazilian());
    if (phase == "serve")
        return serve(argc > 3 ? QByteArray(argv[3]) : QByteArray());
    const int rounds = argc > 2 ? std::max(1, phase.toInt()) : 3;

    std::printf("bench_download: %d rows per list, through the engine's receive run, %d rounds; "
                "each floor runs on a fresh database before and after the run; the fake service "
                "runs in a process of its own\n",
                kRows, rounds);
    std::fflush(stdout);

    std::unique_ptr<Round> round;
    bench::StallProbe idle;
    Figures clientsNew{"clients into an empty table", {}, {}, {}};
    Figures productsNew{"products into an empty table", {}, {}, {}};
    Figures clientsAgain{"clients again, as updates", {}, {}, {}};
    Figures productsAgain{"products again, as updates", {}, {}, {}};
    const auto keep = [](Figures& f, double ratio, const Segment& s, double memory) {
        f.ratios.push_back(ratio);
        f.stalls.push_back(s.stallMs);
        f.memory.push_back(memory);
    };

    bench::Steps steps;
    // What the machine itself does to an idle event loop: the stalls below
    // cannot be read finer than this.
    steps.then([&](const bench::Steps::Next& next) {
        idle.start();
        QTimer::singleShot(2000, qApp, next);
    });
    steps.thenDo([&] {
        std::printf("idle event loop on this machine: longest gap %.1f ms over 2 s\n", idle.stop());
    });
    for (int r = 1; r <= rounds; ++r) {
        steps.thenDo([&, r] {
            std::printf("\n=== round %d of %d\n", r, rounds);
            round = std::make_unique<Round>();
            Round& d = *round;
            d.pInsertBefore = productFloor(handleOf(d.productsBefore), false, false);
            d.cInsertBefore = clientFloor(handleOf(d.clientsBefore), false);
            d.web = std::make_unique<ServiceProcess>("products");
            d.store =
                std::make_unique<bench::EngineStore>(d.web->baseUrl(), QStringLiteral("KOVRA"));
            d.store->tc.seedBranch(7, QStringLiteral("KOVRA"), 1, 1);
        });
        steps.then([&](const bench::Steps::Next& next) {
            Engine& engine = round->store->makeEngine();
            bench::whenStarted(engine, next);
            engine.start();
        });
        steps.then([&](const bench::Steps::Next& next) {
            measureReceive(*round->store->engine, round->first, next);
        });
        steps.thenDo([&] {
            Round& d = *round;
            d.pInsertAfter = productFloor(handleOf(d.productsAfter), false, false);
            d.cInsertAfter = clientFloor(handleOf(d.clientsAfter), false);
            if (failed(d.first))
                throw std::runtime_error("the first receive run failed: " +
                                         d.first.marks.last().second.toStdString());
            const RunSegments s = segmentsOf(d.first);
            std::printf("receive run into empty tables\n");
            reportRun(d.first, s);
            double memory = 0;
            double ratio = report(clientsNew.what, d.first, s.clients, &d.cInsertBefore,
                                  &d.cInsertAfter, d.web->clientsBytes, memory);
            keep(clientsNew, ratio, s.clients, memory);
            ratio = report(productsNew.what, d.first, s.products, &d.pInsertBefore, &d.pInsertAfter,
                           d.web->productsBytes, memory);
            keep(productsNew, ratio, s.products, memory);
            d.pUpdateBefore = productFloor(handleOf(d.productsBefore), true, true);
            d.cUpdateBefore = clientFloor(handleOf(d.clientsBefore), true);
            d.web = std::make_unique<ServiceProcess>("renamed");
        });
        steps.then([&](const bench::Steps::Next& next) {
            bench::postThen(
                *round->store->engine,
                [url = round->web->baseUrl()](AgentContext& ctx) {
                    ctx.station.settings.vBASEUrl = url;
                },
                next);
        });
        steps.then([&](const bench::Steps::Next& next) {
            measureReceive(*round->store->engine, round->second, next);
        });
        steps.thenDo([&] {
            Round& d = *round;
            d.pUpdateAfter = productFloor(handleOf(d.productsAfter), true, true);
            d.cUpdateAfter = clientFloor(handleOf(d.clientsAfter), true);
            if (failed(d.second))
                throw std::runtime_error("the second receive run failed: " +
                                         d.second.marks.last().second.toStdString());
            const RunSegments s = segmentsOf(d.second);
            std::printf("receive run again, the products renamed (same process: heap already "
                        "grown)\n");
            reportRun(d.second, s);
            double memory = 0;
            double ratio = report(clientsAgain.what, d.second, s.clients, &d.cUpdateBefore,
                                  &d.cUpdateAfter, d.web->clientsBytes, memory);
            keep(clientsAgain, ratio, s.clients, memory);
            ratio = report(productsAgain.what, d.second, s.products, &d.pUpdateBefore,
                           &d.pUpdateAfter, d.web->productsBytes, memory);
            keep(productsAgain, ratio, s.products, memory);
            round.reset();
        });
    }
    steps.thenDo([&] {
        std::printf("\n=== over %d rounds: ratio to the floor best / median (aim <= 1.5); "
                    "longest stall (aim <= 50 ms); heap against the answer at most (aim <= 2)\n",
                    rounds);
        for (const Figures* f : {&clientsNew, &productsNew, &clientsAgain, &productsAgain})
            std::printf("  %-30s  %5.2f / %5.2f   stall %5.1f ms   memory %.2fx\n", f->what,
                        *std::min_element(f->ratios.begin(), f->ratios.end()), median(f->ratios),
                        *std::max_element(f->stalls.begin(), f->stalls.end()),
                        *std::max_element(f->memory.begin(), f->memory.end()));
        std::fflush(stdout);
    });
    return steps.exec();
}
