// Master data download at catalogue size, through the real code against the
// fake web service and real embedded Firebird databases:
//   - 20,000 products into an empty table, then the same list again (updates);
//   - 20,000 clients into an empty table.
// Each is compared with a floor measured in the same run on a database of its
// own: the same rows written by one statement prepared once, committed row by
// row, with the values already converted (no HTTP, no JSON). Printed: rows/s,
// the ratio to the floor, the longest time the event loop went unserved
// during the download (a 5 ms timer measuring its own gaps), and the peak
// memory growth against the answer's size.
//
// Aims: ratio <= 1.3, stall <= 50 ms, peak growth <= 3x the answer.
#include "app/agent_context.h"
#include "data/db_error.h"
#include "data/regional_format.h"
#include "download/client_download.h"
#include "download/product_download.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <cstdio>
#include <functional>

using namespace tarnvik;
using namespace tarnvik::test;

namespace {

constexpr int kRows = 20000;

// ---------------------------------------------------------------- memory

long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Lets VmHWM restart from the current resident size (Linux "clear_refs" 5).
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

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

double timeIt(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

void exec(QSqlQuery& q) {
    execOrThrow(q);
}

double productFloor(QSqlDatabase db, bool update, bool rename) {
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
    });
}

double clientFloor(QSqlDatabase db) {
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
    });
}

// ---------------------------------------------------------------- runs

struct Measure {
    double seconds = 0;
    double maxStallMs = 0;
    long peakGrowthKb = 0;
};

// Runs `download` with a 5 ms timer measuring how long the event loop went
// unserved, and the resident memory's peak growth.
Measure measureDownload(const std::function<void()>& download) {
    Measure m;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        m.maxStallMs = std::max(m.maxStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QCoreApplication::processEvents();
    resetPeak();
    const long rssBefore = statusKb("VmRSS");
    probe.start();
    sinceTick.start();
    m.seconds = timeIt(download);
    // The gap up to the end of the download counts too.
    m.maxStallMs = std::max(m.maxStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
    probe.stop();
    m.peakGrowthKb = statusKb("VmHWM") - rssBefore;
    return m;
}

struct Agent {
    Agent(FakeWebService& web) {
        t.seedBranch(7, QStringLiteral("KOVRA"), 1, 1);
        t.ctx.settings.vBASEUrl = web.baseUrl();
        t.ctx.settings.vFranquia = QStringLiteral("KOVRA");
        t.ctx.processEvents = [] { QCoreApplication::processEvents(); };
    }
    TestContext t;
};

void report(const char* what, const Measure& m, double floorSeconds, qsizetype answerBytes,
            const QStringList& log) {
    const bool failed = log.contains(QStringLiteral("Erro ao Receber dados do Servidor..."));
    std::printf("%s%s\n", what, failed ? "  ** THE DOWNLOAD FAILED **" : "");
    if (failed)
        std::printf("  %s\n", qPrintable(log.last()));
    std::printf("  download   %8.2f s  %8.0f rows/s\n", m.seconds, kRows / m.seconds);
    std::printf("  floor      %8.2f s  %8.0f rows/s\n", floorSeconds, kRows / floorSeconds);
    std::printf("  ratio      %8.2f   (aim <= 1.3)\n", m.seconds / floorSeconds);
    std::printf("  max stall  %8.1f ms (aim <= 50)\n", m.maxStallMs);
    std::printf("  answer     %8.1f MB; peak memory growth %.1f MB = %.2fx the answer (aim <= 3)\n",
                answerBytes / 1e6, m.peakGrowthKb / 1024.0,
                m.peakGrowthKb * 1024.0 / double(answerBytes));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    RegionalFormat::setCurrent(RegionalFormat::brazilian());
    std::printf("bench_download: %d rows per list; peak memory includes the in-process fake "
                "service's copy of the answer\n\n",
                kRows);

    FakeWebService web;
    const QString productsRoute = QStringLiteral("/delphi/getprodutospdvquelmaris");
    const QString clientsRoute = QStringLiteral("/delphi/getclientes");

    try {
        // Products: into an empty table, then the same list again as updates.
        Agent agent(web);
        TestContext floorDb;
        {
            ScriptedAnswer a;
            a.body = productsAnswer(false);
            web.setAnswer(productsRoute, a);
            const qsizetype size = a.body.size();
            a.body.clear();
            const Measure m = measureDownload([&] { ReceberProdutos(agent.t.ctx); });
            const double floor = productFloor(floorDb.ctx.database.handle(), false, false);
            report("products into an empty table", m, floor, size, agent.t.ctx.board.lines());
        }
        {
            ScriptedAnswer a;
            a.body = productsAnswer(true);
            web.setAnswer(productsRoute, a);
            const qsizetype size = a.body.size();
            a.body.clear();
            agent.t.ctx.board.clearLog();
            const Measure m = measureDownload([&] { ReceberProdutos(agent.t.ctx); });
            const double floor = productFloor(floorDb.ctx.database.handle(), true, true);
            report("\nproducts again (updates)", m, floor, size, agent.t.ctx.board.lines());
        }
        // Clients into an empty table.
        {
            Agent clients(web);
            TestContext clientFloorDb;
            ScriptedAnswer a;
            a.body = clientsAnswer();
            web.setAnswer(clientsRoute, a);
            const qsizetype size = a.body.size();
            a.body.clear();
            const Measure m = measureDownload([&] { ReceberClientes(clients.t.ctx); });
            const double floor = clientFloor(clientFloorDb.ctx.database.handle());
            report("\nclients into an empty table", m, floor, size, clients.t.ctx.board.lines());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_download: %s\n", e.what());
        return 1;
    }
    return 0;
}
