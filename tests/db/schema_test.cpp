// The schema fixture is the POS front end's database as Tarnvik meets it:
// every table and column, with its type, and nothing more. The catalogue of a
// fresh database is compared with the table below.
#include "support/test_database.h"
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

using namespace tarnvik::test;

namespace {

// TABLE: COLUMN TYPE[ NOT NULL], ...
const char* const kExpected[] = {
    "FILIAL: ID INTEGER, FRANQUIA VARCHAR(30), RECEBE INTEGER, ENVIA INTEGER, "
    "SINCRONIZADO_EM DATE, RAZAO_SOCIAL VARCHAR(200), FANTASIA VARCHAR(100), CNPJ VARCHAR(20), "
    "IE VARCHAR(20), CEP VARCHAR(15), LOGRADOURO VARCHAR(100), BAIRRO VARCHAR(50), "
    "XMUNICIPIO VARCHAR(50), UF VARCHAR(2), IBGE VARCHAR(10), FILIALWEB INTEGER, NFCE INTEGER, "
    "CERTIFICADO_PWS VARCHAR(50), CERTIFICADO_SERIAL VARCHAR(100), REGIME INTEGER, "
    "CSC_NFE_HOMOLOGACAO VARCHAR(100), CERTIFICADO_VCTO DATE, CSC_NFE_PRODUCAO VARCHAR(100), "
    "TIPOECF INTEGER, CARENCIA_JUROS INTEGER, VDBASE VARCHAR(10), USA_PROD_DIVERSOS CHAR(1), "
    "PIX_CHAVE VARCHAR(40), PIX_CLIENT_ID VARCHAR(40), PIX_CLIENT_SECRET VARCHAR(40), "
    "PIX_PWS_CRT VARCHAR(50), PIX_QRCODE INTEGER, PIX_PSP INTEGER, BAIXACTARECEBER CHAR(1), "
    "ACESSA_CTA_RECEBER CHAR(1), PIX_CHAVE_TIPO INTEGER, PIX_APP_KEY VARCHAR(100), "
    "PROG_FIDELIDADE INTEGER, PDESCONTO FLOAT, FORCA_SANGRIA CHAR(1), VLR_SANGRIA FLOAT",

    "OPERADOR: ID INTEGER, NOME VARCHAR(100), PWS VARCHAR(200), SUPERVISOR CHAR(1), "
    "ATIVO INTEGER NOT NULL, APAGA_ITEM_PDV CHAR(1), APAGA_PDV CHAR(1), ACESSA_CCX_REL CHAR(1), "
    "BAIXACTARECEBER CHAR(1), ACESSA_CTA_RECEBER CHAR(1), VENDA_DESC_VAREJO FLOAT, "
    "VENDA_DESC_ATACADO FLOAT",

    "CLIENTES: ID INTEGER NOT NULL, CPF VARCHAR(20), NOME VARCHAR(150), CREDITO FLOAT, "
    "DEVEDOR FLOAT, SITUACAO INTEGER, RG VARCHAR(30), APELIDO VARCHAR(50), EMAIL VARCHAR(200), "
    "DT_NASCIMENTO DATE, TELEFONE VARCHAR(15), UF VARCHAR(3), IBGE VARCHAR(10), "
    "XMUNICIPIO VARCHAR(50), CEP VARCHAR(15), LOGRADOURO VARCHAR(150), BAIRRO VARCHAR(50), "
    "DT_CADASTRO TIMESTAMP, DT_ALTERA TIMESTAMP",

    "PRODUTOS: ID INTEGER NOT NULL, EAN VARCHAR(15), DESCRICAO VARCHAR(150), PVENDA FLOAT, "
    "PATACADO FLOAT, PPRAZO FLOAT, QTDEATACADO FLOAT, GRUPO INTEGER, UND VARCHAR(3), "
    "USABALANCA VARCHAR(1), CFOP INTEGER, CST_ICMS INTEGER, ALIQ_ICMS FLOAT, NCM VARCHAR(100), "
    "LUCRO_UNITARIO FLOAT, ESTOQUE FLOAT, PRECO_COMPRAS FLOAT, DT_CADASTRO DATE, "
    "DT_ALTERA TIMESTAMP",

    "GRUPOS: ID INTEGER, NOME VARCHAR(50)",

    "BANDEIRACARTAO: ID INTEGER, DESCRICAO VARCHAR(50)",

    "VENDAS: NUM_FAT INTEGER, DATA DATE, CLIENTEID INTEGER, CLIENTE_CPF VARCHAR(20), "
    "CLIENTENOME VARCHAR(200), CLIENTE_TELEFONE VARCHAR(15), CLIENTE_FIDELIDADE VARCHAR(1), "
    "OPERADORID INTEGER, QTDEITENS INTEGER, TOTALPRODUTOS FLOAT, TOTALDESCONTO FLOAT, "
    "TOTALPAGAR FLOAT, DINHEIRORECEBIDO FLOAT, DINHEIRO FLOAT, TROCO FLOAT, CARTAO FLOAT, "
    "PIX FLOAT, DUPLICATA FLOAT, HOSTNAME VARCHAR(50), QTDE_ICANCELADOS INTEGER, "
    "SITUACAO INTEGER, MOTIVO_SITUACAO VARCHAR(50), OPERADOR_SITUACAO INTEGER, "
    "SINCRONIZA INTEGER, NUM_FAT_WEB INTEGER, CONTROLE INTEGER, HORARIO VARCHAR(10), "
    "PIXAUTORIZACAO VARCHAR(100), PIXCHAVE VARCHAR(300), NFCE INTEGER, NFCE_DT DATE, "
    "NFCE_MOTIVO INTEGER",

    "VENDAPRODUTOS: NUM_FAT INTEGER, PRODID INTEGER, PRODDESCR VARCHAR(200), "
    "UNIDADE VARCHAR(2), QTDE FLOAT, PVENDA FLOAT, DESCONTO FLOAT, TOTALPAGAR FLOAT, "
    "SITUACAO INTEGER, MOTIVO_SITUACAO VARCHAR(50), OPERADOR_SITUACAO INTEGER, "
    "HOSTNAME VARCHAR(50), DATA DATE, HORA VARCHAR(10), TOTAL FLOAT, TIPOVENDA INTEGER, "
    "OPERADORID INTEGER",

    "VENDASCARTAO: CONTROLE INTEGER NOT NULL, NUM_FAT INTEGER NOT NULL, CARTAO_ID INTEGER, "
    "VALOR FLOAT, DATA DATE, OPERADORID INTEGER, HOSTNAME VARCHAR(30), SINCRONIZA INTEGER, "
    "NUM_FAT_WEB INTEGER, CARTAO_NOME VARCHAR(30), SITUACAO INTEGER",

    "SANGRIA: ID INTEGER NOT NULL, DATA DATE, HORA TIME, VALOR FLOAT, OPERADORID INTEGER, "
    "SUPERVISORID INTEGER, HOSTNAME VARCHAR(30), SINCRONIZA INTEGER, SITUACAO INTEGER",
};

// Turns kExpected into one entry per column, in the same form the catalogue is read into: "GRUPOS:
// ID INTEGER, NOME VARCHAR(50)" gives "GRUPOS.ID INTEGER" and "GRUPOS.NOME VARCHAR(50)". The
// comparison is of plain text, so spelling and spacing within a type count.
QSet<QString> expectedColumns() {
    QSet<QString> out;
    for (const char* line : kExpected) {
        const QString text = QString::fromLatin1(line);
        const QString table = text.section(':', 0, 0).trimmed();
        // The comma is the only separator between columns, so a type may hold none: NUMERIC(10,2)
        // would be cut into two entries. The trim takes off the blank after each comma.
        for (const QString& column : text.section(':', 1).split(',', Qt::SkipEmptyParts))
            out.insert(table + '.' + column.trimmed());
    }
    return out;
}

// Names a Firebird rdb$field_type code just as kExpected spells it. The length is used for CHAR
// and VARCHAR alone; for other types it can be anything.
QString typeName(int code, int length) {
    switch (code) {
    case 7:
        return "SMALLINT";
    case 8:
        return "INTEGER";
    case 10:
        return "FLOAT";
    case 12:
        return "DATE";
    case 13:
        return "TIME";
    case 14:
        return QString("CHAR(%1)").arg(length);
    case 16:
        return "BIGINT";
    case 27:
        return "DOUBLE PRECISION";
    case 35:
        return "TIMESTAMP";
    case 37:
        return QString("VARCHAR(%1)").arg(length);
    default:
        // A code not listed still gets a name: a blob column, code 261, becomes "TYPE261". No
        // expected entry reads so, and the comparison then shows the column with its code.
        return QString("TYPE%1").arg(code);
    }
}

// A QSet has no fixed order. As sorted lists, two sets compare element by element and a failure
// names the same first difference on each run.
QStringList sorted(QSet<QString> set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace

// One database serves all the slots, which Qt Test runs in the order they are declared. The
// catalogue checks only read; the slots on refused rows also insert, so new ones must mind the
// keys already used.
class SchemaTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_seeder = std::make_unique<SqlSeeder>(createEmbeddedDatabase(m_dir.path()));
    }
    void cleanupTestCase() { m_seeder.reset(); }

    // Rebuilds the entries of expectedColumns() from the system tables and compares both ways.
    // Relations without the system flag are taken, views among them, so a view added to the
    // fixture would show up as well.
    void everyTableAndColumnWithItsType() {
        // Catalogue names are padded with blanks, hence the trims. NOT NULL may be set on the
        // column or on the domain below it: coalesce takes the column's flag first, then the
        // domain's, then 0.
        const auto rows = m_seeder->rows(
            "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), f.rdb$field_type, "
            "f.rdb$character_length, coalesce(rf.rdb$null_flag, f.rdb$null_flag, 0) "
            "from rdb$relation_fields rf "
            "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
            "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
            "where coalesce(r.rdb$system_flag, 0) = 0");
        QSet<QString> actual;
        for (const QVariantList& r : rows) {
            // A row FILIAL, FRANQUIA, 37, 30, 0 becomes "FILIAL.FRANQUIA VARCHAR(30)". For types
            // without characters the length is null and toInt() makes it 0, which typeName does
            // not use.
            QString entry = r[0].toString() + '.' + r[1].toString() + ' ' +
                            typeName(r[2].toInt(), r[3].toInt());
            if (r[4].toInt() == 1)
                entry += " NOT NULL";
            actual.insert(entry);
        }
        const QSet<QString> expected = expectedColumns();
        // Guards the table above rather than the database: a column listed twice melts into one
        // entry of the set, and a lost comma joins two. Change the number whenever a column is
        // added or removed.
        QCOMPARE(expected.size(), 164);
        // A column of another type is in both differences, but a failed QCOMPARE leaves the slot,
        // so only the expected entry is reported.
        QCOMPARE(sorted(expected - actual), QStringList()); // missing or of another type
        QCOMPARE(sorted(actual - expected), QStringList()); // not the front end's
    }

    // Keys of all three kinds go into one set without their kind, so a foreign key or unique
    // constraint on any further column fails here too. A key over several columns gives one entry
    // for each.
    void primaryKeysOnlyWhereStated() {
        const auto rows =
            m_seeder->rows("select trim(c.rdb$relation_name), trim(s.rdb$field_name) "
                           "from rdb$relation_constraints c "
                           "join rdb$relations r on r.rdb$relation_name = c.rdb$relation_name "
                           "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                           "where coalesce(r.rdb$system_flag, 0) = 0 "
                           "and c.rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE', 'FOREIGN KEY')");
        QSet<QString> actual;
        for (const QVariantList& r : rows)
            actual.insert(r[0].toString() + '(' + r[1].toString() + ')');
        // Has to stay in alphabetical order, as sorted() delivers the other side.
        QCOMPARE(sorted(actual), QStringList({"CLIENTES(ID)", "PRODUTOS(ID)", "SANGRIA(ID)",
                                              "VENDASCARTAO(CONTROLE)"}));
    }

    void textIsWindows1252() {
        QCOMPARE(
            m_seeder->scalar("select trim(rdb$character_set_name) from rdb$database").toString(),
            QString("WIN1252"));
        // The database's character set is only the default for new columns; one can still be
        // declared with its own. This lists such CHAR (14) and VARCHAR (37) columns as
        // TABLE.COLUMN.
        const auto other = m_seeder->rows(
            "select trim(rf.rdb$relation_name) || '.' || trim(rf.rdb$field_name) "
            "from rdb$relation_fields rf "
            "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
            "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
            "join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
            "where coalesce(r.rdb$system_flag, 0) = 0 and f.rdb$field_type in (14, 37) "
            "and trim(cs.rdb$character_set_name) <> 'WIN1252'");
        // value(0) gives an empty value on an empty list, so the message can be built when nothing
        // was found; otherwise it names the first column.
        QVERIFY2(other.isEmpty(), qPrintable(other.value(0).value(0).toString()));
    }

    void duplicateKeysAreRefused_data() {
        QTest::addColumn<QString>("insert");
        QTest::newRow("produtos.ID") << "insert into produtos (ID, EAN) values (41, '%1')";
        QTest::newRow("clientes.ID") << "insert into clientes (ID, NOME) values (41, '%1')";
        QTest::newRow("sangria.ID") << "insert into sangria (ID, HOSTNAME) values (41, '%1')";
        // NUM_FAT is filled because it may not be null; without it the first insert would already
        // fail.
        QTest::newRow("vendascartao.CONTROLE")
            << "insert into vendascartao (CONTROLE, NUM_FAT, HOSTNAME) values (41, 1, '%1')";
    }
    void duplicateKeysAreRefused() {
        QFETCH(QString, insert);
        // This insert must succeed, as an exception here fails the test. The second row differs in
        // its text and shares only the key 41.
        m_seeder->exec(insert.arg("a"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_seeder->exec(insert.arg("b")));
    }

    // Each insert leaves out one required column and fills the others. CONTROLE is 77, not the 41
    // used above, so the refusal cannot come from a duplicate key.
    void requiredColumnsRefuseNull_data() {
        QTest::addColumn<QString>("insert");
        QTest::newRow("operador.ATIVO") << "insert into operador (ID, NOME) values (1, 'X')";
        QTest::newRow("vendascartao.NUM_FAT") << "insert into vendascartao (CONTROLE) values (77)";
    }
    void requiredColumnsRefuseNull() {
        QFETCH(QString, insert);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_seeder->exec(insert));
    }

  private:
    // Declared before the seeder and so destroyed after it: the folder goes only once the seeder
    // has let go of the database inside.
    QTemporaryDir m_dir;
    // Null until initTestCase has run; the slots use it unchecked, since Qt Test skips them when
    // initTestCase fails.
    std::unique_ptr<SqlSeeder> m_seeder;
};

QTEST_GUILESS_MAIN(SchemaTest)
#include "schema_test.moc"
