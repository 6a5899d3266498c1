/*
 * Converts one element of the product list into a ProductRow through a small reader that looks up
 * a key, converts its text and names the product and key when that fails. Each key must be
 * present, but the strictness about values differs: some fields throw on bad text, others fall
 * back to 0. The first throw ends the reading, so no partly filled row is returned.
 */
#include "download/product_row.h"

#include "download/download_support.h"
#include "download/value_conversions.h"

namespace tarnvik::download {

namespace {

// Lengths of the produtos text columns.
constexpr int kEanLength = 15;
constexpr int kDescricaoLength = 150;
constexpr int kUsaBalancaLength = 1;
constexpr int kUndLength = 3;
constexpr int kNcmLength = 100;

// Keeps a reference to the element, not a copy, so a reader must not outlive it. readProduct uses
// one as a local for a single element.
class ProductReader {
  public:
    ProductReader(const JsonValue& element, std::size_t index)
        : m_element(element), m_index(index) {
        if (!element.isObject())
            throw AnswerError(
                QStringLiteral("o produto %1 da lista não é um objeto JSON").arg(index + 1));
    }

    // The usual path is a plain find(). The text for where() is built only once the key is known
    // to be missing, which spares that work for each field of a long list.
    QString valueText(const QString& key) const {
        if (const JsonValue* v = m_element.find(key))
            return v->valueText();
        return requiredMember(m_element, key, where()).valueText(); // throws
    }

    QString text(const QString& key, int length) const {
        return columnText(valueText(key), length);
    }

    qint32 integer(const QString& key) const {
        const QString v = valueText(key);
        if (const auto i = integerValue(v))
            return *i;
        throw AnswerError(
            QStringLiteral("\"%1\" não é um número inteiro %2: '%3'").arg(key, where(), v));
    }

    // Forgives only the value: text that is not an integer gives 0, but a missing key still throws
    // from valueText().
    qint32 integerOrZero(const QString& key) const {
        return integerValue(valueText(key)).value_or(0);
    }

    float decimal(const QString& key) const {
        const QString v = valueText(key);
        if (const auto d = decimalValue(v))
            return *d;
        throw AnswerError(
            QStringLiteral("\"%1\" não é um número decimal %2: '%3'").arg(key, where(), v));
    }

    // Reads by a different rule from decimal(): text it cannot take becomes 0 instead of an error.
    // A missing key still throws.
    float regionalDecimal(const QString& key) const {
        return regionalDecimalOrZero(valueText(key));
    }

  private:
    // Where a faulty value lies, said only when one is found.
    QString where() const { return QStringLiteral("no produto %1").arg(m_index + 1); }

    // The index counts from 0 and the messages from 1, so index 4 reads "no produto 5".
    const JsonValue& m_element;
    std::size_t m_index;
};

} // namespace

ProductRow readProduct(const JsonValue& element, std::size_t index) {
    const ProductReader r(element, index);
    ProductRow p;
    // In the order the columns are set, so the first bad value is the one named.
    p.id = r.integer(QStringLiteral("prod_id"));
    // Looked up as stored: a barcode longer than the column is found by the
    // part of it the column keeps.
    p.ean = r.text(QStringLiteral("prod_cod_barra"), kEanLength);
    p.descricao = r.text(QStringLiteral("prod_descr"), kDescricaoLength);
    p.usaBalanca = r.text(QStringLiteral("prod_usa_balanca"), kUsaBalancaLength);
    p.und = r.text(QStringLiteral("prod_und_varejo"), kUndLength);
    // The tax codes and the rate below may fall back to 0 without failing the product, unlike the
    // prices, the quantity and the group, where a bad value throws.
    p.cfop = r.integerOrZero(QStringLiteral("prod_cfop"));
    p.ncm = r.text(QStringLiteral("prod_ncm"), kNcmLength);
    p.cstIcms = r.integerOrZero(QStringLiteral("prod_cst_icms"));
    p.aliqIcms = r.regionalDecimal(QStringLiteral("prod_aliq_icms"));
    p.pVenda = r.decimal(QStringLiteral("preco_vv"));
    p.pAtacado = r.decimal(QStringLiteral("preco_va"));
    p.pPrazo = r.decimal(QStringLiteral("preco_vp"));
    p.qtdeAtacado = r.decimal(QStringLiteral("qtde_atacado"));
    p.lucroUnitario = r.decimal(QStringLiteral("lucro_unit"));
    p.grupo = r.integer(QStringLiteral("prod_grupo_id"));
    return p;
}

} // namespace tarnvik::download
