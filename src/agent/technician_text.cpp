#include "agent/technician_text.h"

#include <QStringList>

namespace tarnvik {

namespace {

QString withRaw(const QString& advice, const QString& raw) {
    return raw.isEmpty() ? advice : advice + QStringLiteral(" — ") + raw;
}

// The advice for `kind` with its places filled in: the service's address,
// the database file, where it is looked for and its server.
QString adviceFor(const Station& station, FailureKind kind) {
    const TerminalSettings& s = station.settings;
    QString advice = failureAdvice(kind);
    advice.replace(QLatin1String("{address}"), s.vBASEUrl);
    advice.replace(QLatin1String("{file}"), s.vCONFIG_BASE);
    advice.replace(
        QLatin1String("{where}"),
        s.vCONFIG_SERVIDOR.isEmpty()
            ? QStringLiteral("linha 1 do configPDV.txt vazia: arquivo local deste "
                             "computador")
            : QStringLiteral("no servidor %1, linha 1 do configPDV.txt").arg(s.vCONFIG_SERVIDOR));
    advice.replace(QLatin1String("{server}"),
                   s.vCONFIG_SERVIDOR.isEmpty() ? QStringLiteral("local") : s.vCONFIG_SERVIDOR);
    return advice;
}

QString cutLineAdvice(const QList<int>& lines) {
    QStringList parts;
    for (int line : lines)
        parts.append(QStringLiteral("linha %1 (cabem %2 caracteres)")
                         .arg(line)
                         .arg(settingsLineCapacity(line)));
    // An empty list gives an empty string, not a heading with nothing after it.
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Valor longo demais no configPDV.txt, o excesso foi ignorado: ") +
           parts.join(QStringLiteral(", "));
}

} // namespace

QString explainDatabaseFailure(const Station& station, const Failure& failure) {
    const QString& raw = failure.text;
    // A server name or a path cut when read names the wrong database: that
    // is the thing to fix, whatever the library says.
    QList<int> connectionLines;
    for (int line : station.settings.cutLines)
        if (line == 1 || line == 2)
            connectionLines.append(line);
    if (!connectionLines.isEmpty())
        return withRaw(cutLineAdvice(connectionLines), raw);
    if (station.secrets.dbPassword.isEmpty())
        return withRaw(QStringLiteral("Senha do banco de dados não configurada: grave-a com "
                                      "tarnvik-secrets ou defina TARNVIK_DB_PASSWORD"),
                       raw);
    // The engine's lock folder refused before anything was attached: the
    // database was never looked for, and the text says the folder and why.
    if (failure.kind == FailureKind::DatabaseLockFolder)
        return raw;
    const QString advice = adviceFor(station, failure.kind);
    return withRaw(advice.isEmpty() ? adviceFor(station, FailureKind::Database) : advice, raw);
}

QString explainServiceFailure(const Station& station, const Failure& failure) {
    const QString advice = adviceFor(station, failure.kind);
    return advice.isEmpty() ? failure.text : withRaw(advice, failure.text);
}

QString settingsProblem(const TerminalSettings& settings) {
    // A cut value can be non-empty and pass the later tests, so cuts are reported first.
    if (!settings.cutLines.isEmpty())
        return cutLineAdvice(settings.cutLines);
    if (settings.vBASEUrl.isEmpty() || settings.vFranquia.isEmpty())
        return QStringLiteral("Configuração incompleta: linha 12 (endereço do serviço) ou 13 "
                              "(franquia) do configPDV.txt vazia");
    // Relies on the empty test above: an empty address has no final slash either and would get the
    // wrong advice.
    if (!settings.vBASEUrl.endsWith(QLatin1Char('/')))
        return QStringLiteral("Endereço do serviço sem a barra final na linha 12 do "
                              "configPDV.txt: \"%1\"")
            .arg(settings.vBASEUrl);
    return {};
}

} // namespace tarnvik
