// One element of "produtos" as any JSON text: the reader either gives a row
// every column can take or refuses the element with an AnswerError naming
// it; no other exception, no crash.
#include "download/product_row.h"
#include "download/value_conversions.h"
#include "fuzz_check.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>

using namespace tarnvik;
using tarnvik::fuzz::check;

namespace {

void checkText(const QString& value, int length, const char* column) {
    const QString name = QString::fromLatin1(column);
    check(value.size() <= length, name + " longer than its column: " + value);
    check(fuzz::isCodePageText(value), name + " holds text outside Windows-1252: " + value);
}

// The value is already a float here, so a number that overflowed to infinity on its way into the
// field is caught by the finite test alone, without the range check that CREDITO needs as a double
// in the client target.
void checkDecimal(float value, const char* column) {
    check(std::isfinite(value), QString::fromLatin1(column) + " is not a finite number");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::pinRegionalFormats();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto row = fuzz::readListElement<download::AnswerError>(
        data, size, &download::readProduct, QStringLiteral("produto 1"));
    if (!row)
        return 0;
    const download::ProductRow& p = *row;
    checkText(p.ean, 15, "EAN");
    checkText(p.descricao, 150, "DESCRICAO");
    checkText(p.usaBalanca, 1, "USABALANCA");
    checkText(p.und, 3, "UND");
    checkText(p.ncm, 100, "NCM");
    checkDecimal(p.aliqIcms, "ALIQ_ICMS");
    checkDecimal(p.pVenda, "PVENDA");
    checkDecimal(p.pAtacado, "PATACADO");
    checkDecimal(p.pPrazo, "PPRAZO");
    checkDecimal(p.qtdeAtacado, "QTDEATACADO");
    checkDecimal(p.lucroUnitario, "LUCRO_UNITARIO");
    return 0;
}
