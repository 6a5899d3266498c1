#pragma once
// requisicao.json: the copy of the last sales document about to be sent, for
// the technician's eyes (UTF-8 with a byte-order mark, in the current
// working folder, readable by this account only: it names clients and their
// CPF). It always holds one whole document, the previous one or the new
// one, never a part of either, even when the disk fills up or the program
// is killed while writing it.
#include <QByteArray>
#include <QString>

namespace tarnvik {

inline const QString kRequestCopyFileName = QStringLiteral("requisicao.json");
// Its spare beside it: the next document is written there and the two
// names are then exchanged in one step, so the spare holds the document
// before the last.
inline const QString kRequestCopySpareName = QStringLiteral(".requisicao.json.anterior");

// Writes `body` as the copy. Throws std::runtime_error with the window's
// message when it cannot ("Não foi possível gravar o arquivo ..."); the
// copy then holds what it held before.
void writeRequestCopy(const QByteArray& body);

} // namespace tarnvik
