#pragma once
#include "shell/agent_context.h"
#include "data/json_value.h"

namespace tarnvik {

inline const QString kRequestCopyFileName = QStringLiteral("requisicao.json");

// One upload of every pending sale, one request per sale on channel 2, each
// row marked only from an acknowledgement that names it.
void SincronizaEnviaOTIMIZADO(AgentContext& ctx);

// Writes requisicao.json (UTF-8 with BOM, current working directory) and
// posts the document; the answer text on 200/201, empty otherwise or on any
// transport error. A failure to write the copy file propagates.
QString EnviaJSONParaServidor(AgentContext& ctx, const JsonValue& document);

// Applies an acknowledgement ("vendas_recebidas"). Errors propagate.
void ProcessaRespostaServidor(AgentContext& ctx, const QString& answer);

// vTimeOut as the sales upload reads it: 30000 when not a whole number.
int lenientTimeout(const QString& vTimeOut);

} // namespace tarnvik
