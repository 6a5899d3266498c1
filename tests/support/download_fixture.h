#pragma once
// What the download tests share: a store server terminal with its branch row
// and a fresh database, the fake web service behind channel 1, and answers
// written as raw JSON so that every member can be given exactly as a server
// might write it (12.50, "12,5", null, true, a missing key).
#include "data/regional_format.h"
#include "download/client_download.h"
#include "download/product_download.h"
#include "support/fake_web_service.h"
#include "support/test_context.h"
#include "support/test_database.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tarnvik::test {

// The first row of `table` matching `where`, as column -> value; empty when
// there is none.
inline QVariantMap storedRow(SqlSeeder& db, const QString& table, const QStringList& columns,
                             const QString& where) {
    const auto rows = db.rows(QStringLiteral("select %1 from %2 where %3")
                                  .arg(columns.join(QStringLiteral(", ")), table, where));
    QVariantMap m;
    if (rows.isEmpty())
        return m;
    for (int i = 0; i < columns.size(); ++i)
        m.insert(columns[i], rows.first()[i]);
    return m;
}

// An object as ordered (key, raw JSON value) pairs.
class RawObject {
  public:
    RawObject& set(const QString& key, const QByteArray& raw) {
        for (auto& m : m_members)
            if (m.first == key) {
                m.second = raw;
                return *this;
            }
        m_members.append({key, raw});
        return *this;
    }
    RawObject& remove(const QString& key) {
        m_members.removeIf([&](const auto& m) { return m.first == key; });
        return *this;
    }
    QByteArray json() const {
        QByteArray out = "{";
        for (qsizetype i = 0; i < m_members.size(); ++i) {
            if (i)
                out += ',';
            out += '"' + m_members[i].first.toUtf8() + "\":" + m_members[i].second;
        }
        return out + '}';
    }

  private:
    QList<QPair<QString, QByteArray>> m_members;
};

inline QByteArray quoted(const QString& s) {
    return '"' + s.toUtf8() + '"';
}

inline QByteArray jsonArray(const QList<RawObject>& items) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += items[i].json();
    }
    return out + ']';
}

// A product that converts cleanly: id, barcode, and a price derived from id.
inline RawObject product(int id, const QString& ean) {
    RawObject p;
    p.set("prod_id", QByteArray::number(id))
        .set("prod_cod_barra", quoted(ean))
        .set("prod_descr", quoted(QStringLiteral("PRODUTO %1").arg(id)))
        .set("prod_usa_balanca", "\"N\"")
        .set("prod_und_varejo", "\"UN\"")
        .set("prod_cfop", "5102")
        .set("prod_ncm", "\"19059090\"")
        .set("prod_cst_icms", "\"60\"")
        .set("prod_aliq_icms", "\"18\"")
        .set("preco_vv", "\"10.50\"")
        .set("preco_va", "9.9")
        .set("preco_vp", "\"11,25\"")
        .set("qtde_atacado", "6")
        .set("lucro_unit", "\"2.5\"")
        .set("prod_grupo_id", "3");
    return p;
}

inline QByteArray productsAnswer(const QList<RawObject>& items,
                                 const QByteArray& retorno = "true") {
    return "{\"retorno\":" + retorno + ",\"produtos\":" + jsonArray(items) + '}';
}

// A client with every key given.
inline RawObject client(int id) {
    RawObject c;
    c.set("cliente_id", QByteArray::number(id))
        .set("cliente_nome", quoted(QStringLiteral("CLIENTE %1").arg(id)))
        .set("cliente_cpf_cnpj", "\"123.456.789-00\"")
        .set("cliente_credito_liberado", "\"150.75\"")
        .set("cliente_ativo", "1")
        .set("rg", "\"12345678\"")
        .set("apelido", "\"APELIDO\"")
        .set("dt_nascimento", "\"15/03/1990\"")
        .set("telefone", "\"11999990000\"")
        .set("email", "\"cliente@example.com\"")
        .set("uf", "\"SP\"")
        .set("ibge", "\"3550308\"")
        .set("bairro", "\"CENTRO\"")
        .set("xmunicipio", "\"SAO PAULO\"")
        .set("cep", "\"01001-000\"")
        .set("logradouro", "\"RUA A, 1\"")
        .set("dt_cadastro", "\"2023-10-05 14:30:00\"")
        .set("dt_altera", "\"2024-01-02 08:00:00\"");
    return c;
}

inline QByteArray clientsAnswer(const QList<RawObject>& items, const QByteArray& retorno = "true",
                                const QByteArray& qtde = QByteArray()) {
    const QByteArray count = qtde.isEmpty() ? QByteArray::number(items.size()) : qtde;
    return "{\"retorno\":" + retorno + ",\"qtde\":" + count + ",\"dados\":" + jsonArray(items) +
           '}';
}

inline const QString kProductsRoute = QStringLiteral("/delphi/getprodutospdvquelmaris");
inline const QString kClientsRoute = QStringLiteral("/delphi/getclientes");

inline ScriptedAnswer ok(const QByteArray& body) {
    ScriptedAnswer a;
    a.body = body;
    return a;
}

// A store server terminal (ID 7, "FRQ01", may send and receive) whose
// channel 1 points at a fake web service; today is pinned to 15/03/2024.
// What a timer of the window's event loop counts while `run` goes on: the
// window is served while a list is written, and sees committed rows only.
inline QList<int> countsWhileRunning(const std::function<int()>& count,
                                     const std::function<void()>& run) {
    QList<int> seen;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] { seen << count(); });
    probe.start();
    run();
    return seen;
}

struct DownloadFixture {
    explicit DownloadFixture(int recebe = 1) {
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        t = std::make_unique<TestContext>();
        t->seedBranch(7, QStringLiteral("FRQ01"), 1, recebe);
        ctx().station.settings.vBASEUrl = web.baseUrl();
        ctx().web.downloads.setTimeoutsMs(3000, 5000);
        ctx().clock.now = [] { return QDateTime(QDate(2024, 3, 15), QTime(9, 30)); };
    }
    AgentContext& ctx() { return t->ctx; }
    // The downloads as the receive run calls them; `received` keeps the
    // count the last one returned.
    int receiveClients() {
        return received = tarnvik::receiveClients(ctx().station, ctx().web.downloads, ctx().screen,
                                                  ctx().clock)
                              .listed;
    }
    int receiveProducts() {
        return received = tarnvik::receiveProducts(ctx().station, ctx().web.downloads, ctx().screen,
                                                   ctx().clock)
                              .listed;
    }
    int received = -1;
    SqlSeeder& db() { return t->seeder(); }
    QString priceListPath() const { return t->dir() + QStringLiteral("/listagemCSV.txt"); }

    FakeWebService web;
    std::unique_ptr<TestContext> t;
};

// The four lines a download adds when it fails.
inline bool endsWithFailureLines(const QStringList& log) {
    if (log.size() < 4)
        return false;
    const qsizetype n = log.size();
    return log[n - 4].isEmpty() &&
           log[n - 3] == QStringLiteral("Erro ao Receber dados do Servidor...") &&
           log[n - 2].isEmpty() && log[n - 1].startsWith(QStringLiteral("Erro: ")) &&
           log[n - 1].size() > 6;
}

} // namespace tarnvik::test
