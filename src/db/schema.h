#pragma once
// The statements of the uploads, the re-sends, the supervisor check and the
// Branch record on the POS front end's database, in one place; those the
// earlier program ran are kept word for word, and those of Tarnvik's own say
// so. A statement that serves one file alone lives beside its code (the
// backlog's counts in agent/backlog.cpp, the indexes, the downloads' table
// writes, the console's). The tables belong to the front end: nothing here
// creates or alters one.
#include <QDate>
#include <QString>

namespace tarnvik::sql {

// Day zero of the database's DATE type: what an empty date field and a NULL
// date stand for.
inline const QDate kZeroDate(1899, 12, 30);

inline const QString kBranch = QStringLiteral("select * from filial");

inline const QString kOperatorsWithSalesOn =
    QStringLiteral("select operadorid, b.nome as operadorNome from vendas "
                   "left join operador b on b.id = vendas.operadorid "
                   "where data=:data group by vendas.operadorid, b.nome");

// Sales upload
inline const QString kPendingSales = QStringLiteral("SELECT * FROM vendas WHERE sincroniza = 0");
// The upload reads the keys first and closes that cursor, then each sale on
// its own while it is still pending, so no cursor stays open across a request.
inline const QString kPendingSaleKeys =
    QStringLiteral("SELECT DISTINCT NUM_FAT FROM vendas WHERE sincroniza = 0");
inline const QString kPendingSaleByNumFat =
    QStringLiteral("SELECT * FROM vendas WHERE num_fat = :num_fat AND sincroniza = 0");
inline const QString kSaleItems =
    QStringLiteral("SELECT * FROM vendaprodutos WHERE num_fat = :num_fat");
inline const QString kSaleCardPayments =
    QStringLiteral("select * from vendasCartao where num_fat =:num_fat");
inline const QString kAcknowledgeSale = QStringLiteral(
    "UPDATE vendas SET sincroniza = 1, NUM_FAT_WEB = :NUM_FAT_WEB WHERE num_fat = :num_fat");

// Withdrawal upload
inline const QString kPendingWithdrawals =
    QStringLiteral("select * from sangria where sincroniza = 0");
inline const QString kPendingWithdrawalKeys =
    QStringLiteral("select ID from sangria where sincroniza = 0");
inline const QString kAcknowledgeWithdrawal =
    QStringLiteral(" update sangria set  sincroniza = 1  where id=:id");

// Supervisor permission: the typed password as it is, against supervisors only
inline const QString kSupervisorByPassword =
    QStringLiteral("select * from operador where pws=:pws and supervisor=:supervisor");

// Re-send of an operator's sales of one date
inline const QString kSalesOfOperatorOn =
    QStringLiteral("select * from vendas where data =:data and operadorid=:operador");
inline const QString kResetSalesOfTerminal =
    QStringLiteral("update vendas set    sincroniza = 0      where data=:data     and operadorid "
                   "=:operador  and hostname=:hostname ");
inline const QString kResetCardPaymentsOfTerminal =
    QStringLiteral("update vendascartao set    sincroniza = 0      where data=:data     and "
                   "operadorid =:operador  and hostname=:hostname ");
inline const QString kPendingSalesOfOperatorOn = QStringLiteral(
    "select * from vendas where sincroniza = 0 and data =:data and operadorid=:operador");
inline const QString kCountPendingSalesOfOperatorOn =
    QStringLiteral("select count(*) as qtde from vendas where sincroniza = 0 and data =:data and "
                   "operadorid=:operador");
inline const QString kResendSaleItems =
    QStringLiteral("select * from vendaprodutos where num_fat =:num_fat");
inline const QString kAcknowledgeResentSale = QStringLiteral(
    " update vendas set  sincroniza = 1, NUM_FAT_WEB =:NUM_FAT_WEB  where num_fat=:num_fat");

// Re-send of a date's withdrawals
inline const QString kWithdrawalsOn = QStringLiteral("select * from sangria where data =:data");
// Tarnvik's own: how many of the date's withdrawals the re-send left pending.
inline const QString kCountPendingWithdrawalsOn =
    QStringLiteral("select count(*) from sangria where data = ? and sincroniza = 0");
inline const QString kResetWithdrawalsOn =
    QStringLiteral("update sangria set         sincroniza = 0     where data=:data   ");

} // namespace tarnvik::sql
