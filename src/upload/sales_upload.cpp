#include "upload/sales_upload.h"
#include "data/error_text.h"
#include "data/safe_file.h"
#include "data/unique_fd.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "host/network_check.h"
#include "upload/record_fields.h"
#include "upload/sales_answer.h"
#include "upload/sales_document.h"
#include "upload/upload_timeout.h"
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnvik {

namespace {

const QString kSalesRoute = QStringLiteral("delphi/vendaspdv/");

// The copy is rewritten at every sale. A new file renamed over the old one
// each time makes ext4 push the new file's blocks out at once, and the next
// commit of the database then waits for them: a drain ran a third slower for
// it. So the copy this account wrote at an earlier sale is overwritten in
// place, but only when the name still holds exactly that: a regular file
// (opened without following a link), owned by this account, private, with
// no other name. False in any other case, and the caller replaces it whole.
bool rewriteOwnCopy(const QByteArray& content) {
    const UniqueFd owned(::open(QFile::encodeName(kRequestCopyFileName).constData(),
                                O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!owned.valid())
        return false;
    const int fd = owned.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return false;
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::pwrite(fd, content.constData() + written,
                                   size_t(content.size() - written), off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the whole replacement says why
        written += n;
    }
    // Cut only what the last copy had beyond this one: a cut to zero would
    // bring the flush back.
    return st.st_size <= off_t(content.size()) || ::ftruncate(fd, off_t(content.size())) == 0;
}

// Otherwise replaced whole through a new file renamed over the name, never
// written through a link another account of a shared working folder put
// there. It holds client names and CPF numbers: readable by this account
// only.
void writeRequestCopy(const QByteArray& body) {
    static const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray content = bom + body;
    if (rewriteOwnCopy(content))
        return;
    try {
        replaceFile(kRequestCopyFileName, content, {0600, false, false});
    } catch (const FileWriteError& e) {
        throw std::runtime_error(QStringLiteral("Não foi possível gravar o arquivo \"%1\". %2")
                                     .arg(kRequestCopyFileName, e.reason())
                                     .toStdString());
    }
}

bool isLostConnection(const std::exception& e) {
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db && db->connectionLost();
}

QString salesCount(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

// The pass's last line: "com sucesso" only when nothing failed.
QString summaryLine(const SalesUploadResult& r) {
    if (r.failed == 0 && !r.interrupted)
        return QStringLiteral("Sincronização finalizada com sucesso.");
    QString line = QStringLiteral("Sincronização finalizada: ") +
                   salesCount(r.sent, "venda enviada", "vendas enviadas") + QStringLiteral(", ") +
                   salesCount(r.failed, "com falha", "com falha");
    if (!r.firstFailure.isEmpty())
        line += QStringLiteral(" (") + r.firstFailure + QLatin1Char(')');
    const int left = r.pending - r.sent - r.failed;
    if (r.interrupted && left > 0)
        line += QStringLiteral("; envio interrompido, ") +
                salesCount(left, "venda fica", "vendas ficam") +
                QStringLiteral(" para a próxima passagem");
    return line;
}

} // namespace

SalesSend postSalesDocument(const Station& station, WebChannel& channel, const JsonValue& document,
                            QString* copyFailure) {
    const QByteArray body = document.serialize();
    try {
        writeRequestCopy(body);
    } catch (const std::exception& e) {
        // The copy is only for the technician's eyes: a folder the store user
        // cannot write must not hold back the sales.
        if (copyFailure)
            *copyFailure = errorText(e);
    }
    const QString url = station.settings.vBASEUrl + kSalesRoute;
    SalesSend send;
    try {
        // A setting that is not a whole number takes the default: the sale is
        // still sent.
        applyUploadTimeout(channel, station.settings);
        const HttpAnswer answer = channel.post(url, body);
        if (answer.status == 200 || answer.status == 201) {
            send.answer = QString::fromUtf8(answer.body);
            if (send.answer.isEmpty())
                send.failure = QStringLiteral("resposta vazia de %1").arg(url);
        } else {
            send.failure = QStringLiteral("HTTP %1 em %2").arg(answer.status).arg(url);
        }
    } catch (const HttpError& e) {
        send.transport = e.transportFailure();
        send.failure = e.transportFailure()
                           ? QStringLiteral("sem resposta de %1: %2").arg(url, errorText(e))
                           : QStringLiteral("HTTP %1 em %2").arg(e.status()).arg(url);
    }
    return send;
}

SalesUploadResult uploadPendingSales(const Station& station, WebChannel& channel,
                                     ScreenPorts& screen, Scheduler& scheduler) {
    SalesUploadResult result;
    ProgressBoard& board = screen.board;
    const QList<int> keys = station.database.readIntegers(sql::kPendingSaleKeys);
    if (keys.isEmpty())
        return result;
    result.pending = int(keys.size());

    result.probed = true;
    result.reachable = checkInternet(station, screen);
    if (!result.reachable) {
        scheduler.enableUploadTimer();
        return result;
    }

    // The progress strip is the re-sends': a pass reports in the log, and
    // its outcome on the backlog line.
    board.append(QStringLiteral("Preparando Componente para Enviar Dados..."));
    PendingSaleReads reads(station.database);
    std::optional<PreparedWrite> acknowledge;

    auto fail = [&result](const QString& reason) {
        ++result.failed;
        if (result.firstFailure.isEmpty())
            result.firstFailure = reason;
    };

    for (const int numFat : keys) {
        const QString number = QString::number(numFat);

        board.append(QStringLiteral("Montando JSON das Vendas..."));
        std::optional<JsonValue> document;
        try {
            document = reads.document(numFat, station.branch);
        } catch (const std::exception& e) {
            if (isLostConnection(e))
                throw;
            board.append(QStringLiteral("Erro no registro ") + number + QStringLiteral(": ") +
                         errorText(e));
            fail(QStringLiteral("venda %1: %2").arg(number, errorText(e)));
            continue;
        }
        if (!document) {
            --result.pending; // sent by someone else since the keys were read
            continue;
        }

        board.append(QStringLiteral("Enviando JSON para o servidor..."));
        const SalesSend send =
            postSalesDocument(station, channel, *document, &result.copyFileFailure);
        if (send.answer.isEmpty()) {
            board.append(QStringLiteral("Falha ao enviar venda ") + number);
            board.append(QStringLiteral("Motivo: ") + send.failure);
            fail(send.failure);
            if (send.transport) {
                // The service is not answering: every further sale would wait
                // out its own time-out. They stay pending for the next pass.
                result.interrupted = true;
                break;
            }
            continue;
        }

        board.append(QStringLiteral("Processando resposta do servidor..."));
        const upload::SalesAnswer read = upload::readSalesAnswer(send.answer);
        // Only the sale this request carried is marked: anything else the
        // answer names is logged and left alone.
        const upload::OwnAcknowledgement mine = upload::acknowledgementFor(read, number);
        const std::optional<upload::AcknowledgedSale>& own = mine.own;
        for (const QString& other : mine.othersNamed)
            board.append(QStringLiteral("Venda ") + other +
                         QStringLiteral(" da resposta não foi enviada nesta requisição: ignorada"));
        try {
            if (own) {
                if (!acknowledge)
                    acknowledge.emplace(station.database, sql::kAcknowledgeSale);
                acknowledge->run({own->numFatWeb.toInt(), own->numFat.toInt()});
                board.append(QStringLiteral("Venda ") + own->numFatText +
                             QStringLiteral(" Processada com Sucesso"));
                ++result.sent;
            }
        } catch (const std::exception& e) {
            if (isLostConnection(e))
                throw;
            // A row the POS holds locked: tried again in the next pass.
            board.append(QStringLiteral("Motivo: ") + errorText(e));
            fail(QStringLiteral("venda %1: %2").arg(number, errorText(e)));
            continue;
        }
        if (read.error) {
            board.append(QStringLiteral("Motivo: ") + *read.error);
            if (!own)
                fail(QStringLiteral("venda %1: %2").arg(number, *read.error));
        } else if (!own) {
            const QString reason =
                QStringLiteral("a resposta do servidor não confirmou a venda %1").arg(number);
            fail(reason);
        }
    }
    board.append(summaryLine(result));
    return result;
}

} // namespace tarnvik
