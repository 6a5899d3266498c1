#pragma once
// A store server terminal for the re-send tests: branch 7 of FRQ01 allowed to
// send, a supervisor, the fake web service acknowledging what it receives,
// the clock and the regional formats pinned, and the scheduler counting as
// the engine leaves it between two ticks.
#include "agent/resend_steps.h"
#include "data/regional_format.h"
#include "support/fake_web_service.h"
#include "support/scripted_permission.h"
#include "support/test_context.h"
#include "support/test_database.h"
#include <QDir>
#include <QRegularExpression>

namespace tarnvik::test {

inline const QString kSalesRoute = QStringLiteral("/delphi/vendaspdv/");
inline const QString kWithdrawalsRoute = QStringLiteral("/delphi/sangriaspdv/");
inline const QString kDeleteSalesRoute = QStringLiteral("/delphi/deletevendashostname");
inline const QString kDeleteWithdrawalsRoute = QStringLiteral("/delphi/sangriaspdvDel");
inline const QString kSupervisorPassword = QStringLiteral("4321");
inline const QDate kDay(2024, 3, 5);

// Acknowledges every sale of a posted sales document, web number 9000 + num_fat.
inline ScriptedAnswer acknowledgeSales(const RecordedRequest& r) {
    QByteArray acks;
    const QRegularExpression numFat(QStringLiteral(R"re("num_fat":"(\d+)")re"));
    auto it = numFat.globalMatch(QString::fromLatin1(r.body));
    while (it.hasNext()) {
        const int n = it.next().captured(1).toInt();
        if (!acks.isEmpty())
            acks += ',';
        acks +=
            QStringLiteral(R"({"num_fat":"%1","num_fat_web":%2})").arg(n).arg(9000 + n).toLatin1();
    }
    return answer(200, R"({"vendas_recebidas":[)" + acks + "]}");
}

// Acknowledges every withdrawal of a posted withdrawal document.
inline ScriptedAnswer acknowledgeWithdrawals(const RecordedRequest& r) {
    QByteArray acks;
    const QRegularExpression id(QStringLiteral(R"re("id":"(\d+)")re"));
    auto it = id.globalMatch(QString::fromLatin1(r.body));
    while (it.hasNext()) {
        if (!acks.isEmpty())
            acks += ',';
        acks += QStringLiteral(R"({"id":"%1"})").arg(it.next().captured(1)).toLatin1();
    }
    return answer(200, R"({"sangrias_recebidas":[)" + acks + "]}");
}

// A sale with one item and one card payment, all carrying the date,
// operator and terminal the reset looks for.
inline void insertResendSale(SqlSeeder& db, int numFat, int operador, const QString& host,
                             int sincroniza, const QDate& date = kDay) {
    const QString d = date.toString(Qt::ISODate);
    db.exec(QStringLiteral("insert into vendas (NUM_FAT, DATA, CLIENTEID, CLIENTENOME, "
                           "QTDEITENS, TOTALPRODUTOS, TOTALPAGAR, OPERADORID, HOSTNAME, "
                           "SINCRONIZA, NUM_FAT_WEB) values (%1, '%2', 12, 'Cliente %1', 1, "
                           "10.5, 10.5, %3, '%4', %5, %6)")
                .arg(numFat)
                .arg(d)
                .arg(operador)
                .arg(host)
                .arg(sincroniza)
                .arg(sincroniza ? QString::number(100 + numFat) : QStringLiteral("NULL")));
    db.exec(QStringLiteral("insert into vendaprodutos (NUM_FAT, PRODID, PRODDESCR, UNIDADE, "
                           "QTDE, PVENDA, TOTALPAGAR, SITUACAO, HOSTNAME) values (%1, 55, "
                           "'Produto', 'UN', 1, 10.5, 10.5, 1, '%2')")
                .arg(numFat)
                .arg(host));
    db.exec(QStringLiteral("insert into vendascartao (CONTROLE, NUM_FAT, CARTAO_ID, VALOR, "
                           "DATA, OPERADORID, HOSTNAME, SINCRONIZA) values (%1, %1, 3, 10.5, "
                           "'%2', %3, '%4', %5)")
                .arg(numFat)
                .arg(d)
                .arg(operador)
                .arg(host)
                .arg(sincroniza));
}

inline void insertResendWithdrawal(SqlSeeder& db, int id, const QString& host, int sincroniza,
                                   const QDate& date = kDay) {
    db.exec(QStringLiteral("insert into sangria (ID, DATA, HORA, VALOR, OPERADORID, "
                           "SUPERVISORID, HOSTNAME, SINCRONIZA) values (%1, '%2', "
                           "'14:07:09', 50, 4, 3, '%3', %4)")
                .arg(id)
                .arg(date.toString(Qt::ISODate))
                .arg(host)
                .arg(sincroniza));
}

// The two operators of the re-send tests: FERNANDA, supervisor (4321), and
// ANA, who is not.
inline void insertOperators(SqlSeeder& db) {
    db.execAll({
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (3, 'FERNANDA', "
        "'4321', 'S', 1)",
        "insert into operador (ID, NOME, PWS, SUPERVISOR, ATIVO) values (4, 'ANA', '1111', "
        "'N', 1)",
    });
}

// A service that answers the probe and acknowledges every sale, withdrawal
// and deletion it is sent.
inline void acknowledgeEverything(FakeWebService& web) {
    web.setAnswer("/", answer(200, {}));
    web.setHandler(kSalesRoute, acknowledgeSales);
    web.setHandler(kWithdrawalsRoute, acknowledgeWithdrawals);
    web.setAnswer(kDeleteSalesRoute, answer(200, R"({"retorno":true})"));
    web.setAnswer(kDeleteWithdrawalsRoute, answer(200, R"({"apagou":true})"));
}

// The num_fat of every sale posted, in order.
inline QList<int> postedSales(const FakeWebService& web) {
    QList<int> posted;
    const QRegularExpression numFat(QStringLiteral(R"re("num_fat":"(\d+)")re"));
    for (const RecordedRequest& r : web.requestsTo(kSalesRoute))
        posted << numFat.match(QString::fromLatin1(r.body)).captured(1).toInt();
    return posted;
}

struct ResendStore {
    explicit ResendStore(int envia = 1) {
        RegionalFormat::setCurrent(RegionalFormat::brazilian());
        tc.seedBranch(7, "FRQ01", envia);
        tc.ctx.station.settings.vBASEUrl = web.baseUrl();
        tc.ctx.clock.now = [] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5, 3)); };
        QDir::setCurrent(tc.dir());
        acknowledgeEverything(web);
        insertOperators(db());
        // As the window leaves it between two ticks: counting, both timers on.
        tc.scheduler.setCountdownArmed(true);
        tc.scheduler.setTotalTime(42);
        tc.scheduler.enableUploadTimer();
    }

    SqlSeeder& db() { return tc.seeder(); }
    AgentContext& ctx() { return tc.ctx; }

    // The date field and operator drop-down as the window would hand them.
    static ResendRequest request(const QDate& date = kDay, std::optional<int> op = 4,
                                 const QString& name = QStringLiteral("ANA")) {
        ResendRequest r;
        r.dateText = date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : kEmptyDateText;
        r.date = date;
        r.operatorId = op;
        r.operatorName = name;
        return r;
    }

    void approveNext() { tc.dialogs.typeNext(kSupervisorPassword); }

    void insertSale(int numFat, int operador, const QString& host, int sincroniza,
                    const QDate& date = kDay) {
        insertResendSale(db(), numFat, operador, host, sincroniza, date);
    }
    void insertWithdrawal(int id, const QString& host, int sincroniza, const QDate& date = kDay) {
        insertResendWithdrawal(db(), id, host, sincroniza, date);
    }

    // NUM_FAT -> SINCRONIZA of every sale; of every card payment; of every withdrawal.
    QMap<int, int> marks(const QString& table, const QString& key) {
        QMap<int, int> m;
        for (const QVariantList& row :
             db().rows(QStringLiteral("select %1, SINCRONIZA from %2").arg(key, table)))
            m.insert(row[0].toInt(), row[1].toInt());
        return m;
    }
    QMap<int, int> saleMarks() { return marks("vendas", "NUM_FAT"); }
    QMap<int, int> cardMarks() { return marks("vendascartao", "NUM_FAT"); }
    QMap<int, int> withdrawalMarks() { return marks("sangria", "ID"); }

    QList<int> postedSales() { return test::postedSales(web); }

    bool schedulerResumed() {
        return tc.scheduler.uploadTimerEnabled() && tc.scheduler.countdownTimerEnabled() &&
               tc.scheduler.totalTime() == 179 && tc.board.countdown() == "179 Segundos...";
    }
    bool schedulerUntouched() {
        return tc.scheduler.uploadTimerEnabled() && tc.scheduler.countdownTimerEnabled() &&
               tc.scheduler.totalTime() == 42;
    }

    TestContext tc;
    FakeWebService web;
    ScriptedPermission permission{tc.dialogs, tc.ctx.station};
};

} // namespace tarnvik::test
