#pragma once
// One element of "produtos", converted to what the produtos columns take.
#include "web/json_value.h"

#include <QString>

namespace tarnvik::download {

struct ProductRow {
    qint32 id = 0;           // "prod_id" -> ID
    QString ean;             // "prod_cod_barra" -> EAN, cut to the column: also
                             // what the row is looked up by
    QString descricao;       // "prod_descr"
    QString usaBalanca;      // "prod_usa_balanca"
    QString und;             // "prod_und_varejo"
    qint32 cfop = 0;         // "prod_cfop", 0 when not an integer
    QString ncm;             // "prod_ncm"
    qint32 cstIcms = 0;      // "prod_cst_icms", 0 when not an integer
    float aliqIcms = 0;      // "prod_aliq_icms", decimal comma only, else 0
    float pVenda = 0;        // "preco_vv"
    float pAtacado = 0;      // "preco_va"
    float pPrazo = 0;        // "preco_vp"
    float qtdeAtacado = 0;   // "qtde_atacado"
    float lucroUnitario = 0; // "lucro_unit"
    qint32 grupo = 0;        // "prod_grupo_id"
};

// Throws AnswerError naming the product (0-based `index`) and the key when
// the element is not an object, a key is missing or a value does not convert.
ProductRow readProduct(const JsonValue& element, std::size_t index);

} // namespace tarnvik::download
