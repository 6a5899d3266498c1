/*
 * Checks what the agent needs in order of dependence, from the settings file to the backlog, and
 * reports a line for each step it reaches. The first failure ends the run with false. Early steps
 * fill a local Station that later steps and the texts explaining a failure read, so the order
 * matters. When a running agent holds the local database, the steps that need it are skipped, but
 * the web service is still probed and decides the result.
 */
#include "app/health_check.h"
#include "agent/backlog.h"
#include "agent/technician_text.h"
#include "data/error_text.h"
#include "host/connectivity.h"
#include "station/station.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace tarnvik {

namespace {

const QString kSettingsStep = QStringLiteral("configuração");
const QString kSecretsStep = QStringLiteral("senhas");
const QString kDatabaseStep = QStringLiteral("banco de dados");
const QString kBranchStep = QStringLiteral("filial");
const QString kServiceStep = QStringLiteral("serviço web");
const QString kBacklogStep = QStringLiteral("pendências");

// The last role quotes the setting as it was read, so an unexpected value in the file shows up in
// the report.
QString roleText(const TerminalSettings& s) {
    switch (s.role()) {
    case TerminalRole::Client:
        return QStringLiteral("0 (cliente: não envia nem recebe)");
    case TerminalRole::ServerWithDownload:
        return QStringLiteral("1 (servidor: envia e recebe)");
    case TerminalRole::ServerWithoutDownload:
        break;
    }
    return QStringLiteral("\"%1\" (servidor: envia, não recebe sozinho)").arg(s.vTERMINAL);
}

// Reports a step and gives its verdict in one expression: ok returns true and fail returns false,
// so a caller can return the call itself. A skip returns nothing, because it does not decide the
// result.
class Steps {
  public:
    Steps(const std::function<void(const CheckLine&)>& report) : m_report(report) {}
    bool ok(const QString& step, const QString& detail) {
        m_report({CheckStatus::Ok, step, detail});
        return true;
    }
    bool fail(const QString& step, const QString& detail) {
        m_report({CheckStatus::Failed, step, detail});
        return false;
    }
    void skip(const QString& step, const QString& detail) {
        m_report({CheckStatus::Skipped, step, detail});
    }

  private:
    // Held by reference: the function given to the constructor must outlive this object. A
    // temporary, such as a lambda converted in the call, would leave it dangling.
    const std::function<void(const CheckLine&)>& m_report;
};

// The technician reads the same sentences as on the window.
bool probeService(Steps& steps, const Station& station) {
    const TerminalSettings& settings = station.settings;
    const QString problem = settingsProblem(settings);
    // This test has to come before the general one below, or a client terminal with incomplete
    // settings would fail the check. A client whose settings show no problem goes on to the probe
    // like the other roles.
    if (!problem.isEmpty() && settings.role() == TerminalRole::Client) {
        steps.skip(kServiceStep, QStringLiteral("terminal cliente: não envia nem recebe"));
        return true;
    }
    if (!problem.isEmpty())
        return steps.fail(kServiceStep, problem);
    try {
        const long status = host::probeStatus(settings.vBASEUrl);
        // Only 200 passes; another answer, even a 204, fails the step with its number in the text.
        if (status == 200)
            return steps.ok(kServiceStep, settings.vBASEUrl + QStringLiteral(" respondeu 200"));
        return steps.fail(kServiceStep,
                          settings.vBASEUrl + QStringLiteral(" respondeu %1").arg(status));
    } catch (const std::exception& e) {
        return steps.fail(kServiceStep, settings.vBASEUrl + QStringLiteral(": ") +
                                            explainServiceFailure(
                                                station, failureOf(e, FailureKind::ClientFailure)));
    }
}

// The embedded engine gives a file to one process: with the agent running,
// an existing local database it cannot open here is the agent's. A missing
// file, or a server's refusal, is a failure whoever runs.
bool heldByTheAgent(const HealthCheckSetup& setup, const TerminalSettings& settings) {
    // The agent is looked for last, only once the settings name no server and the database file
    // exists.
    return settings.vCONFIG_SERVIDOR.isEmpty() && QFileInfo::exists(settings.vCONFIG_BASE) &&
           setup.agentRunning();
}

} // namespace

bool runHealthCheck(const HealthCheckSetup& setup,
                    const std::function<void(const CheckLine&)>& report) {
    Steps steps(report);
    Station station;
    station.appDir = setup.appDir;
    // A read-only view of the station's own settings: what the file read below stores there is
    // seen through this name.
    const TerminalSettings& settings = station.settings;

    const QString settingsPath = QDir(setup.appDir).filePath(kSettingsFileName);
    if (!readTerminalSettingsFile(settingsPath, station.settings))
        return steps.fail(kSettingsStep, QStringLiteral("Arquivo não existe: ") + settingsPath);
    steps.ok(kSettingsStep,
             settingsPath + QStringLiteral(": terminal ") + roleText(settings) +
                 QStringLiteral(", banco ") +
                 Database::connectionString(settings.vCONFIG_SERVIDOR, settings.vCONFIG_BASE));

    const SecretsLoad secrets = loadSecrets(setup.secretsFile);
    if (!secrets.error.isEmpty())
        return steps.fail(kSecretsStep, secrets.error);
    station.secrets = secrets.secrets;
    // Either form of the administrator's password counts as set. The line reports only whether the
    // passwords exist, not their values, and a missing one does not fail the step.
    const bool adminSet = !secrets.secrets.adminPasswordPlain.isEmpty() ||
                          !secrets.secrets.adminPasswordHash.isEmpty();
    steps.ok(kSecretsStep,
             (secrets.secrets.dbPassword.isEmpty()
                  ? QStringLiteral("sem senha do banco de dados")
                  : QStringLiteral("senha do banco de dados definida")) +
                 (adminSet ? QStringLiteral(", senha do administrador definida")
                           : QStringLiteral(", sem senha do administrador (tarnvik-secrets)")));

    Database& database = station.database;
    try {
        database.attach(attachmentOf(settings, station.secrets.dbPassword));
    } catch (const std::exception& e) {
        // The short error text goes into the skipped line below; a real failure gets the longer
        // explanation instead.
        const QString reason = errorText(e);
        if (!heldByTheAgent(setup, settings))
            return steps.fail(kDatabaseStep,
                              explainDatabaseFailure(station, failureOf(e, FailureKind::Database)));
        steps.skip(kDatabaseStep,
                   settings.vCONFIG_BASE +
                       QStringLiteral(" é um banco local aberto pelo Tarnvik em execução, "
                                      "que o usa sozinho; não foi aberto aqui (") +
                       reason + QStringLiteral(")"));
        steps.skip(kBranchStep, QStringLiteral("não lida: o banco está com o Tarnvik em execução"));
        // The service can be probed without the database, so its failure still fails the whole
        // check here.
        if (!probeService(steps, station))
            return false;
        steps.skip(kBacklogStep,
                   QStringLiteral("não contadas: o banco está com o Tarnvik em execução"));
        // Skipped steps do not count against the result: with the service in order the check
        // passes, although the branch and the backlog were not read.
        return true;
    }
    steps.ok(kDatabaseStep,
             Database::connectionString(settings.vCONFIG_SERVIDOR, settings.vCONFIG_BASE) +
                 QStringLiteral(" aberto"));

    BranchRecord& branch = station.branch;
    try {
        branch.refresh(database.handle());
    } catch (const std::exception& e) {
        return steps.fail(kBranchStep,
                          explainDatabaseFailure(station, failureOf(e, FailureKind::Database)));
    }
    // The query can succeed on an empty table, so a missing row is tested apart from the errors
    // caught above.
    if (!branch.hasRow())
        return steps.fail(kBranchStep, QStringLiteral("a tabela filial não tem registro"));
    // An ENVIA other than 1 is a setting of the store and not a fault: the step stays OK and the
    // note at the end says that nothing is sent.
    steps.ok(kBranchStep,
             QStringLiteral("ID %1, franquia %2, ENVIA %3, RECEBE %4")
                     .arg(branch.id())
                     .arg(branch.franquia())
                     .arg(branch.envia())
                     .arg(branch.recebe()) +
                 (branch.envia() == 1 ? QString()
                                      : QStringLiteral(" (ENVIA não é 1: esta loja não envia)")));

    // The probe has already reported its own failure, so this only stops the run.
    if (!probeService(steps, station))
        return false;

    try {
        // The time comes from the setup, so the age of the backlog is judged by the caller's
        // clock.
        const BacklogLine line = describeBacklog(readBacklog(database), setup.now());
        QString detail = line.text;
        // Keeps the report at one line per step: a text of two lines "a" and "b" becomes "a; b".
        detail.replace(QLatin1Char('\n'), QStringLiteral("; "));
        // An old backlog is only noted; the step still passes. Only a failure to read it fails the
        // check.
        if (line.stale)
            detail += QStringLiteral(" (mais de uma hora)");
        steps.ok(kBacklogStep, detail);
    } catch (const std::exception& e) {
        return steps.fail(kBacklogStep,
                          explainDatabaseFailure(station, failureOf(e, FailureKind::Database)));
    }
    return true;
}

// The three status words are padded to six characters so that the step names line up: a failed
// branch step begins "FALHA  filial: ", with one space from the padding and one from the
// separator.
QString formatCheckLine(const CheckLine& line) {
    const QString status = line.status == CheckStatus::Ok       ? QStringLiteral("OK    ")
                           : line.status == CheckStatus::Failed ? QStringLiteral("FALHA ")
                                                                : QStringLiteral("PULADO");
    return status + QLatin1Char(' ') + line.step + QStringLiteral(": ") + line.detail;
}

} // namespace tarnvik
