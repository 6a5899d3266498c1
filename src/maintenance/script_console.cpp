#include "maintenance/script_console.h"
#include "data/error_text.h"
#include "db/db_error.h"
#include "db/native_write.h"
#include "maintenance/script_writer.h"
#include "maintenance/sql_text.h"
#include "ports/handler_errors.h"
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <stdexcept>

namespace tarnvik::maintenance {

namespace {

const QString kAtencao = QStringLiteral("Atenção");
// Plain boxes carry the program's name as their caption.
const QString kPlainCaption = QStringLiteral("Tarnvik");
// Narrow text, unlike the captions, because it goes straight into std::runtime_error.
const char* const kBusyText = "Aguarde o término da operação em andamento.";

// Zero and one have sentences of their own because the Portuguese verb and noun change with the
// number; 12 gives "12 vendas ainda não foram enviadas...".
QString pendingSalesText(qint64 pending) {
    if (pending == 0)
        return QStringLiteral("Não há vendas aguardando envio ao servidor.");
    if (pending == 1)
        return QStringLiteral("1 venda ainda não foi enviada ao servidor e será perdida.");
    return QStringLiteral("%1 vendas ainda não foram enviadas ao servidor e serão perdidas.")
        .arg(pending);
}

// Runs `statements` in one write transaction of a side attachment of its
// own (the job's thread cannot use the console's connection): committed when
// all succeed, rolled back at the first that fails.
void writeTogether(const AttachmentParameters& where, const QStringList& statements) {
    // Declared before the transaction so that it is destroyed after it: the attachment must still
    // be open when an uncommitted transaction is ended.
    SideAttachment side(where);
    NativeWriteTransaction transaction(side.handle());
    for (const QString& sql : statements)
        transaction.exec(sql);
    // Reached only when no exec() threw, which is what makes several statements all or nothing.
    transaction.commit();
}

} // namespace

// The order here is both the order of the deletes and the order in which the question lists the
// tables.
const QStringList kStoreDataTables{
    QStringLiteral("bandeiracartao"), QStringLiteral("clientes"), QStringLiteral("filial"),
    QStringLiteral("grupos"),         QStringLiteral("operador"), QStringLiteral("produtos"),
    QStringLiteral("vendaprodutos"),  QStringLiteral("vendas"),
};

ScriptPath scriptPath(const QString& text) {
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space < 0)
        return ScriptPath::Statement;
    // "select * from filial" has its space at 6 and is a Query. " select 1" has it at 0, so the
    // first word is empty and the text is run as a Statement.
    return text.left(space) == QLatin1String("select") ? ScriptPath::Query : ScriptPath::Statement;
}

ScriptConsole::ScriptConsole(AttachmentParameters where, UploadSwitch& uploads,
                             UserDialogs& dialogs)
    : m_where(std::move(where)), m_uploads(uploads), m_dialogs(dialogs), m_session(m_where),
      m_results(m_session) {}

ScriptConsole::~ScriptConsole() = default;

void ScriptConsole::showPlain(const QString& text) {
    m_dialogs.message(UserDialogs::Icon::None, kPlainCaption, text);
}

void ScriptConsole::showError(std::exception_ptr failure) {
    // Rethrown inside the callable, so that a failure carried over from a thread reaches
    // reportHandlerErrors as an ordinary exception.
    reportHandlerErrors(m_dialogs, [&] { std::rethrow_exception(failure); });
}

void ScriptConsole::runScript(const QString& text) {
    if (text.isEmpty())
        return;
    if (scriptPath(text) == ScriptPath::Query) {
        m_results.open(text, [this](std::exception_ptr failure) {
            if (failure)
                showError(failure);
        });
        return;
    }
    if (busy())
        throw std::runtime_error(kBusyText);
    m_results.close();
    m_jobs.start(
        QStringLiteral("Executando o script..."),
        [where = m_where, text](const BackgroundJob::Progress&) { writeTogether(where, {text}); },
        [this](std::exception_ptr failure) {
            if (failure) {
                showPlain(QStringLiteral("Erro: ") + errorText(failure));
                return;
            }
            m_dialogs.information(kAtencao, QStringLiteral("Script Executado com Sucesso!"));
        });
}

void ScriptConsole::tables(std::function<void(const QStringList&)> listed) {
    auto names = std::make_shared<QStringList>();
    m_session.run([names](SessionLink& link) { *names = tableNames(link.db()); },
                  [this, names, listed = std::move(listed)](std::exception_ptr failure) {
                      if (failure)
                          showError(failure);
                      else
                          listed(*names);
                  });
}

void ScriptConsole::columns(const QString& table,
                            std::function<void(const QList<ColumnInfo>&)> listed) {
    auto found = std::make_shared<QList<ColumnInfo>>();
    m_session.run([table, found](SessionLink& link) { *found = tableColumns(link.db(), table); },
                  [this, found, listed = std::move(listed)](std::exception_ptr failure) {
                      if (failure)
                          showError(failure);
                      else
                          listed(*found);
                  });
}

void ScriptConsole::countRows(const QString& table, std::function<void(qint64)> counted) {
    // Overwrites a request still waiting, whose callback is then never called. With A running,
    // asking for B and then C drops B; when A ends, its number is discarded and C is counted.
    m_nextCount = CountWanted{table, std::move(counted)};
    if (!m_counts.busy())
        startNextCount();
}

void ScriptConsole::startNextCount() {
    CountWanted wanted = std::move(*m_nextCount);
    m_nextCount.reset();
    auto rows = std::make_shared<qint64>(0);
    m_counts.start(
        QString(),
        [where = m_where, table = wanted.table, rows](const BackgroundJob::Progress&) {
            SideAttachment side(where);
            *rows = rowCount(side.handle(), table);
        },
        [this, rows, counted = std::move(wanted.counted)](std::exception_ptr failure) {
            // Another table was chosen meanwhile: its count is what matters.
            if (m_nextCount) {
                startNextCount();
                return;
            }
            if (failure)
                showError(failure);
            else
                counted(*rows);
        });
}

bool ScriptConsole::emptyTable(const QString& table, std::function<void()> emptied) {
    if (busy())
        throw std::runtime_error(kBusyText);
    const UserDialogs::Answer answer = m_dialogs.question(
        QStringLiteral(
            "Esta ação apagará todos os registros da tabela, os efeitos são irreversível!"),
        QStringLiteral("Deseja Apagar todos os Registros?"), UserDialogs::Answer::No);
    if (answer != UserDialogs::Answer::Yes)
        return false;
    m_jobs.start(
        QStringLiteral("Apagando os registros de %1...").arg(table),
        [where = m_where, table](const BackgroundJob::Progress&) {
            writeTogether(where, {QStringLiteral("delete from ") + quotedIdentifier(table)});
        },
        [this, emptied = std::move(emptied)](std::exception_ptr failure) {
            if (failure) {
                showError(failure);
                return;
            }
            if (emptied)
                reportHandlerErrors(m_dialogs, emptied);
        });
    return true;
}

void ScriptConsole::emptyStoreData(std::function<void(bool started)> asked) {
    if (busy())
        throw std::runtime_error(kBusyText);
    auto pending = std::make_shared<qint64>(0);
    m_session.run(
        [pending](SessionLink& link) {
            QSqlQuery count(link.db());
            count.setForwardOnly(true);
            execOrThrow(count, QStringLiteral("select count(*) from vendas where SINCRONIZA = 0"));
            *pending = count.next() ? count.value(0).toLongLong() : 0;
        },
        [this, pending, asked = std::move(asked)](std::exception_ptr failure) {
            bool started = false;
            if (failure)
                showError(failure);
            else
                reportHandlerErrors(m_dialogs, [&] { started = askAndEmptyStoreData(*pending); });
            if (asked)
                asked(started);
        });
}

bool ScriptConsole::askAndEmptyStoreData(qint64 pending) {
    if (busy())
        throw std::runtime_error(kBusyText);
    const UserDialogs::Answer answer = m_dialogs.question(
        kAtencao,
        QStringLiteral("Deseja apagar todos os registros das tabelas %1?\n\n%2")
            .arg(kStoreDataTables.join(QStringLiteral(", ")), pendingSalesText(pending)),
        UserDialogs::Answer::No);
    if (answer != UserDialogs::Answer::Yes)
        return false;
    QStringList deletes;
    for (const QString& table : kStoreDataTables)
        deletes << QStringLiteral("delete from ") + table;
    m_jobs.start(
        QStringLiteral("Zerando as tabelas..."),
        [where = m_where, deletes](const BackgroundJob::Progress&) {
            writeTogether(where, deletes);
        },
        [this](std::exception_ptr failure) {
            if (failure) {
                showError(failure);
                return;
            }
            m_dialogs.information(
                kAtencao, QStringLiteral("Sistema zerado, agora você deve sincronizar tabelas"));
        });
    return true;
}

void ScriptConsole::pauseSynchronisation() {
    // The switch is thrown before the box is shown, so an exception from it leaves no false
    // confirmation.
    m_uploads.stopUploads();
    showPlain(QStringLiteral("Servidor Parado"));
}

void ScriptConsole::resumeSynchronisation() {
    m_uploads.startUploads();
    showPlain(QStringLiteral("Servidor Iniciado"));
}

void ScriptConsole::exportTable(const QString& table, const QString& destination) {
    if (busy())
        throw std::runtime_error(kBusyText);
    const QString select = QStringLiteral("SELECT * FROM ") + quotedIdentifier(table);
    // The grid keeps its own cursor for what is on screen; the script is
    // written by the job from a forward-only read of its own, so the rows
    // written are never all held at once.
    m_results.open(select, [this, select, table, destination](std::exception_ptr shown) {
        if (shown) {
            showError(shown);
            return;
        }
        reportHandlerErrors(m_dialogs, [&] {
            if (busy())
                throw std::runtime_error(kBusyText);
            m_jobs.start(
                QStringLiteral("Exportando %1...").arg(table),
                [where = m_where, select, destination,
                 target = exportTarget(table)](const BackgroundJob::Progress& progress) {
                    SideAttachment side(where);
                    QSqlQuery rows(side.handle());
                    rows.setForwardOnly(true);
                    execOrThrow(rows, select);
                    exportaFirebird(rows, destination, target, progress);
                },
                [this, destination](std::exception_ptr failure) {
                    if (failure) {
                        showError(failure);
                        return;
                    }
                    showPlain(QStringLiteral("Exportação SQL concluída com sucesso em: ") +
                              destination);
                    m_dialogs.information(kAtencao,
                                          QStringLiteral("Dados exportados com sucesso!"));
                });
        });
    });
}

} // namespace tarnvik::maintenance
