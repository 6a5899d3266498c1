#include "agent/technician_text.h"

#include <QStringList>

namespace tarnvik {

namespace {

QString withRaw(const QString& advice, const QString& raw) {
    return raw.isEmpty() ? advice : advice + QStringLiteral(" — ") + raw;
}

bool mentions(const QString& raw, const char* text) {
    return raw.contains(QLatin1String(text), Qt::CaseInsensitive);
}

QString cutLineAdvice(const QList<int>& lines) {
    QStringList parts;
    for (int line : lines)
        parts.append(QStringLiteral("linha %1 (cabem %2 caracteres)")
                         .arg(line)
                         .arg(settingsLineCapacity(line)));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Valor longo demais no configPDV.txt, o excesso foi ignorado: ") +
           parts.join(QStringLiteral(", "));
}

} // namespace

QString explainDatabaseFailure(const Station& station, const QString& raw) {
    const TerminalSettings& s = station.settings;
    // A server name or a path cut when read names the wrong database: that
    // is the thing to fix, whatever the library says.
    QList<int> connectionLines;
    for (int line : s.cutLines)
        if (line == 1 || line == 2)
            connectionLines.append(line);
    if (!connectionLines.isEmpty())
        return withRaw(cutLineAdvice(connectionLines), raw);
    if (station.secrets.dbPassword.isEmpty() || mentions(raw, "user name and password"))
        return withRaw(station.secrets.dbPassword.isEmpty()
                           ? QStringLiteral("Senha do banco de dados não configurada: grave-a com "
                                            "tarnvik-secrets ou defina TARNVIK_DB_PASSWORD")
                           : QStringLiteral("Senha do banco de dados recusada: confira a senha "
                                            "gravada com tarnvik-secrets ou TARNVIK_DB_PASSWORD"),
                       raw);
    // The engine's lock folder refused before anything was attached: the
    // database was never looked for.
    if (mentions(raw, "pasta de travas do Firebird"))
        return raw;
    if (mentions(raw, "I/O error") || mentions(raw, "No such file") ||
        mentions(raw, "not a valid database"))
        return withRaw(QStringLiteral("Arquivo do banco de dados não encontrado: %1 (%2)")
                           .arg(s.vCONFIG_BASE,
                                s.vCONFIG_SERVIDOR.isEmpty()
                                    ? QStringLiteral("linha 1 do configPDV.txt vazia: arquivo "
                                                     "local deste computador")
                                    : QStringLiteral("no servidor %1, linha 1 do configPDV.txt")
                                          .arg(s.vCONFIG_SERVIDOR)),
                       raw);
    if (mentions(raw, "network") || mentions(raw, "connection") || mentions(raw, "shutdown") ||
        mentions(raw, "refused"))
        return withRaw(
            QStringLiteral("Servidor do banco de dados %1 não responde")
                .arg(s.vCONFIG_SERVIDOR.isEmpty() ? QStringLiteral("local") : s.vCONFIG_SERVIDOR),
            raw);
    return withRaw(QStringLiteral("Erro no banco de dados"), raw);
}

QString explainServiceFailure(const Station& station, const QString& raw) {
    if (mentions(raw, "HTTP 404"))
        return withRaw(QStringLiteral("Rota não encontrada no serviço da franquia: confira o "
                                      "endereço da linha 12 do configPDV.txt (%1)")
                           .arg(station.settings.vBASEUrl),
                       raw);
    if (mentions(raw, "SSL") || mentions(raw, "TLS") || mentions(raw, "certificate"))
        return withRaw(QStringLiteral("Conexão segura recusada (certificado ou versão de TLS) "
                                      "com o serviço da franquia"),
                       raw);
    if (mentions(raw, "bad/illegal format") || mentions(raw, "URL"))
        return withRaw(QStringLiteral("Endereço do serviço inválido na linha 12 do "
                                      "configPDV.txt: \"%1\"")
                           .arg(station.settings.vBASEUrl),
                       raw);
    if (mentions(raw, "sem resposta") || mentions(raw, "connect") || mentions(raw, "timed out") ||
        mentions(raw, "Timeout"))
        return withRaw(QStringLiteral("Serviço da franquia não responde"), raw);
    return raw;
}

QString settingsProblem(const TerminalSettings& settings) {
    if (!settings.cutLines.isEmpty())
        return cutLineAdvice(settings.cutLines);
    if (settings.vBASEUrl.isEmpty() || settings.vFranquia.isEmpty())
        return QStringLiteral("Configuração incompleta: linha 12 (endereço do serviço) ou 13 "
                              "(franquia) do configPDV.txt vazia");
    if (!settings.vBASEUrl.endsWith(QLatin1Char('/')))
        return QStringLiteral("Endereço do serviço sem a barra final na linha 12 do "
                              "configPDV.txt: \"%1\"")
            .arg(settings.vBASEUrl);
    return {};
}

} // namespace tarnvik
