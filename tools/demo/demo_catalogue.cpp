/*
 * Generates made-up supermarket products and clients as JSON arrays for demo use. Fixed tables of
 * goods, names and cities are combined with draws from SeededPick, which demoProducts and
 * demoClients each create afresh from a constant seed. That one generator is then passed by
 * reference through the whole run, so a record's values depend on how many draws came before it.
 * demoProducts expands the packaged lines by brand and size, adds the loose lines, and builds each
 * entry with productObject; demoClients calls clientObject once per id. Bar codes get their last
 * digit from withCheckDigit, which isValidEan13 also uses to verify a code.
 */
#include "demo/demo_catalogue.h"

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tarnvik::demo {

namespace {

using json = nlohmann::ordered_json;

// std::mt19937's output sequence is fixed by the C++ standard (unlike the
// distributions), so the data is the same on every machine.
class SeededPick {
  public:
    explicit SeededPick(std::uint32_t seed) : m_engine(seed) {}
    // Takes the remainder of one engine output, giving 0 to n - 1. n must be positive, since zero
    // would divide by zero.
    int below(int n) { return static_cast<int>(m_engine() % static_cast<std::uint32_t>(n)); }
    // Both ends are included: between(18, 35) is 18 + below(18). hi must not be less than lo,
    // because hi == lo - 1 already ends in below(0).
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // percent(6) holds for the draws 0 to 5, six out of a hundred. Even percent(0) and
    // percent(100) would use up a draw.
    bool percent(int p) { return below(100) < p; }
    // N is deduced from the array type, so a list can grow without changes at the call sites. A
    // new length does change the remainder, and with it which items are picked. The result refers
    // into the array and is not a copy.
    template <class T, std::size_t N> const T& from(const std::array<T, N>& items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

  private:
    // Each draw advances this state, so adding or removing a single call changes the values drawn
    // after it.
    std::mt19937 m_engine;
};

// ---------------------------------------------------------------- products

// Tax treatment of a product line: CFOP, CST of ICMS and the ICMS rate.
struct Tax {
    int cfop;
    int cst;
    int aliq;
};
constexpr Tax kBasic{5102, 0, 7};     // staple food, reduced state rate
constexpr Tax kNormal{5102, 0, 18};   // general rate
constexpr Tax kReduced{5102, 20, 12}; // reduced tax base (cold cuts, sausages)
constexpr Tax kSt{5405, 60, 0};       // tax already collected upstream (drinks)
constexpr Tax kExempt{5102, 40, 0};   // fresh produce, eggs

// The numeric values matter in three places: they index brandsByGroup(), form part of the packaged
// bar codes, and are written out as prod_grupo_id. Add new groups at the end, because reordering
// changes all three.
enum Group {
    kMercearia = 1,
    kBebidas,
    kLaticinios,
    kHortifruti,
    kAcougue,
    kPadaria,
    kLimpeza,
    kHigiene,
    kFrios,
};

// One pack size of a packaged line; the label becomes the last part of the product description.
struct Size {
    const char* label;
    int cents; // shelf price of the first brand
};

// A template rather than a product: demoProducts turns it into one product per brand and size, so
// a line with two sizes and three brands yields six.
struct PackagedLine {
    const char* name;
    Group group;
    const char* ncm;
    Tax tax;
    std::vector<Size> sizes;
};

// Becomes exactly one product. It has no brand or size, so the name is used unchanged as the
// description and already ends in its unit, such as KG or UN.
struct LooseLine {
    const char* name;
    Group group;
    const char* ncm;
    Tax tax;
    int cents;    // price per kilogram, or per unit
    bool weighed; // sold by weight at the scale
};

// Made-up brands, three per group of packaged goods.
const std::vector<std::vector<const char*>>& brandsByGroup() {
    // Indexed directly by Group, which starts at 1, hence the empty entry at 0. The entries for
    // kAcougue and kFrios are empty because their goods are all loose; a packaged line put in
    // either group would yield no products. No entry may hold more than three brands, the length
    // of brandPercent in demoProducts.
    static const std::vector<std::vector<const char*>> brands = {
        {},
        {"BOA SAFRA", "SOL NASCENTE", "VALE DOURADO"},      // mercearia
        {"SERRA AZUL", "RIO CLARO", "BEM-TE-VI"},           // bebidas
        {"CAMPO BELO", "IPÊ ROXO", "VACA MALHADA"},         // laticínios
        {"SÍTIO FELIZ", "GRANJA SÃO JOÃO", "GALO DE OURO"}, // hortifrúti (ovos)
        {},                                                 // açougue
        {"FORNO BOM", "TRIGO DE OURO", "MASSA FINA"},       // padaria
        {"BRILHOLAR", "CASA NOVA", "ÁGUA VIVA"},            // limpeza
        {"FLOR DE LIS", "SUAVITÁ", "PUREZA"},               // higiene
        {},                                                 // frios
    };
    return brands;
}

// Row order is part of the result, since ids, item codes and random draws are handed out while
// walking the table. Inserting a row changes the ids and codes of what follows, loose goods' ids
// included.
const std::vector<PackagedLine>& packagedLines() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<PackagedLine> lines = {
        {"ARROZ BRANCO TIPO 1", kMercearia, "10063021", kBasic, {{"1KG", 629}, {"5KG", 2790}}},
        {"ARROZ PARBOILIZADO", kMercearia, "10063011", kBasic, {{"1KG", 689}, {"5KG", 2990}}},
        {"FEIJÃO CARIOCA", kMercearia, "07133399", kBasic, {{"1KG", 849}}},
        {"FEIJÃO PRETO", kMercearia, "07133319", kBasic, {{"1KG", 899}}},
        {"AÇÚCAR CRISTAL", kMercearia, "17019900", kBasic, {{"1KG", 479}, {"5KG", 2249}}},
        {"AÇÚCAR REFINADO", kMercearia, "17019900", kBasic, {{"1KG", 549}}},
        {"CAFÉ TORRADO E MOÍDO", kMercearia, "09012100", kNormal, {{"250G", 989}, {"500G", 1890}}},
        {"ÓLEO DE SOJA", kMercearia, "15079011", kBasic, {{"900ML", 749}}},
        {"MACARRÃO ESPAGUETE", kMercearia, "19021900", kBasic, {{"500G", 449}}},
        {"MACARRÃO PARAFUSO", kMercearia, "19021900", kBasic, {{"500G", 469}}},
        {"FARINHA DE TRIGO", kMercearia, "11010010", kBasic, {{"1KG", 599}}},
        {"FARINHA DE MANDIOCA", kMercearia, "11062000", kBasic, {{"500G", 549}}},
        {"FUBÁ MIMOSO", kMercearia, "11022000", kBasic, {{"1KG", 429}}},
        {"SAL REFINADO", kMercearia, "25010020", kBasic, {{"1KG", 269}}},
        {"MOLHO DE TOMATE TRADICIONAL", kMercearia, "21032010", kNormal, {{"340G", 289}}},
        {"EXTRATO DE TOMATE", kMercearia, "20029000", kNormal, {{"190G", 349}}},
        {"MILHO VERDE EM CONSERVA", kMercearia, "20058000", kNormal, {{"200G", 399}}},
        {"ERVILHA EM CONSERVA", kMercearia, "20054000", kNormal, {{"200G", 389}}},
        {"SARDINHA EM ÓLEO", kMercearia, "16041310", kNormal, {{"125G", 749}}},
        {"ACHOCOLATADO EM PÓ", kMercearia, "18069000", kNormal, {{"400G", 899}}},
        {"BISCOITO CREAM CRACKER", kMercearia, "19053100", kNormal, {{"400G", 549}}},
        {"BISCOITO RECHEADO CHOCOLATE", kMercearia, "19053100", kNormal, {{"130G", 329}}},
        {"VINAGRE DE ÁLCOOL", kMercearia, "22090000", kNormal, {{"750ML", 319}}},
        {"MAIONESE", kMercearia, "21039011", kNormal, {{"500G", 1190}}},
        {"FERMENTO QUÍMICO EM PÓ", kMercearia, "21023000", kNormal, {{"100G", 469}}},
        {"AVEIA EM FLOCOS", kMercearia, "11041200", kNormal, {{"200G", 599}}},
        {"LEITE CONDENSADO", kMercearia, "04029900", kNormal, {{"395G", 739}}},
        {"CREME DE LEITE", kMercearia, "04015010", kNormal, {{"200G", 399}}},
        {"GELATINA SABOR MORANGO", kMercearia, "21069090", kNormal, {{"25G", 199}}},
        {"CATCHUP TRADICIONAL", kMercearia, "21032010", kNormal, {{"400G", 899}}},
        {"OVOS BRANCOS GRANDES",
         kHortifruti,
         "04072100",
         kExempt,
         {{"12UN", 1190}, {"30UN", 2690}}},
        {"REFRIGERANTE COLA", kBebidas, "22021000", kSt, {{"2L", 899}, {"350ML", 449}}},
        {"REFRIGERANTE GUARANÁ", kBebidas, "22021000", kSt, {{"2L", 799}, {"350ML", 399}}},
        {"REFRIGERANTE LARANJA", kBebidas, "22021000", kSt, {{"2L", 749}}},
        {"ÁGUA MINERAL SEM GÁS", kBebidas, "22011000", kSt, {{"500ML", 199}, {"1,5L", 349}}},
        {"ÁGUA MINERAL COM GÁS", kBebidas, "22011000", kSt, {{"500ML", 249}}},
        {"CERVEJA PILSEN LATA", kBebidas, "22030000", kSt, {{"350ML", 379}}},
        {"SUCO DE UVA INTEGRAL", kBebidas, "20096100", kNormal, {{"1L", 1490}}},
        {"SUCO DE LARANJA", kBebidas, "20091200", kNormal, {{"1L", 899}}},
        {"ENERGÉTICO", kBebidas, "22029900", kSt, {{"250ML", 899}}},
        {"LEITE UHT INTEGRAL", kLaticinios, "04012010", kBasic, {{"1L", 549}}},
        {"LEITE UHT DESNATADO", kLaticinios, "04011010", kBasic, {{"1L", 569}}},
        {"IOGURTE NATURAL", kLaticinios, "04032000", kNormal, {{"170G", 349}}},
        {"IOGURTE DE MORANGO", kLaticinios, "04032000", kNormal, {{"900G", 1190}}},
        {"MANTEIGA COM SAL", kLaticinios, "04051000", kNormal, {{"200G", 1490}}},
        {"MARGARINA CREMOSA", kLaticinios, "15171000", kNormal, {{"500G", 899}}},
        {"REQUEIJÃO CREMOSO", kLaticinios, "04061090", kNormal, {{"200G", 899}}},
        {"QUEIJO MINAS FRESCAL", kLaticinios, "04061010", kNormal, {{"500G", 2490}}},
        {"BEBIDA LÁCTEA SABOR CHOCOLATE", kLaticinios, "04039000", kNormal, {{"1L", 799}}},
        {"PÃO DE FORMA TRADICIONAL", kPadaria, "19059010", kNormal, {{"500G", 849}}},
        {"BOLO PRONTO DE FUBÁ", kPadaria, "19059090", kNormal, {{"300G", 1090}}},
        {"TORRADA INTEGRAL", kPadaria, "19054000", kNormal, {{"160G", 699}}},
        {"SABÃO EM PÓ", kLimpeza, "34022000", kNormal, {{"800G", 1390}, {"1,6KG", 2490}}},
        {"DETERGENTE LÍQUIDO NEUTRO", kLimpeza, "34022000", kNormal, {{"500ML", 279}}},
        {"ÁGUA SANITÁRIA", kLimpeza, "28289011", kNormal, {{"1L", 499}, {"2L", 849}}},
        {"AMACIANTE DE ROUPAS", kLimpeza, "38099190", kNormal, {{"2L", 1590}}},
        {"DESINFETANTE LAVANDA", kLimpeza, "38089419", kNormal, {{"2L", 1190}}},
        {"ESPONJA DUPLA FACE", kLimpeza, "39249000", kNormal, {{"3UN", 599}}},
        {"SABÃO EM BARRA GLICERINADO", kLimpeza, "34012090", kNormal, {{"5X200G", 1190}}},
        {"LIMPADOR MULTIUSO", kLimpeza, "34029019", kNormal, {{"500ML", 549}}},
        {"SACO PARA LIXO 50L", kLimpeza, "39232190", kNormal, {{"10UN", 899}}},
        {"PAPEL HIGIÊNICO FOLHA DUPLA",
         kHigiene,
         "48181000",
         kNormal,
         {{"12 ROLOS", 2290}, {"4 ROLOS", 849}}},
        {"CREME DENTAL", kHigiene, "33061000", kNormal, {{"90G", 499}}},
        {"SABONETE EM BARRA", kHigiene, "34011190", kNormal, {{"85G", 249}}},
        {"SHAMPOO", kHigiene, "33051000", kNormal, {{"350ML", 1690}}},
        {"CONDICIONADOR", kHigiene, "33059000", kNormal, {{"350ML", 1790}}},
        {"DESODORANTE AEROSSOL", kHigiene, "33072010", kNormal, {{"150ML", 1590}}},
        {"ABSORVENTE COM ABAS", kHigiene, "96190000", kNormal, {{"8UN", 649}}},
        {"FRALDA DESCARTÁVEL G", kHigiene, "96190000", kNormal, {{"30UN", 4990}}},
        {"ESCOVA DENTAL MACIA", kHigiene, "96032100", kNormal, {{"1UN", 699}}},
    };
    return lines;
}

// The scale number comes from the row position, counting from 101: BANANA PRATA is 101 and BANANA
// NANICA 102. Appending a row at the end leaves all existing products as they are, while inserting
// one renumbers those below it.
const std::vector<LooseLine>& looseLines() {
    static const std::vector<LooseLine> lines = {
        {"BANANA PRATA KG", kHortifruti, "08039000", kExempt, 599, true},
        {"BANANA NANICA KG", kHortifruti, "08039000", kExempt, 499, true},
        {"MAÇÃ GALA KG", kHortifruti, "08081000", kExempt, 999, true},
        {"LARANJA PERA KG", kHortifruti, "08051000", kExempt, 449, true},
        {"LIMÃO TAHITI KG", kHortifruti, "08055000", kExempt, 599, true},
        {"MAMÃO FORMOSA KG", kHortifruti, "08072000", kExempt, 699, true},
        {"MELANCIA KG", kHortifruti, "08071100", kExempt, 299, true},
        {"ABACAXI PÉROLA UN", kHortifruti, "08043000", kExempt, 799, false},
        {"TOMATE ITALIANO KG", kHortifruti, "07020000", kExempt, 799, true},
        {"BATATA INGLESA KG", kHortifruti, "07019000", kExempt, 549, true},
        {"CEBOLA KG", kHortifruti, "07031019", kExempt, 499, true},
        {"CENOURA KG", kHortifruti, "07061000", kExempt, 449, true},
        {"ALHO KG", kHortifruti, "07032090", kExempt, 2990, true},
        {"PIMENTÃO VERDE KG", kHortifruti, "07096000", kExempt, 899, true},
        {"ALFACE CRESPA UN", kHortifruti, "07051900", kExempt, 299, false},
        {"COUVE MANTEIGA MAÇO", kHortifruti, "07049000", kExempt, 349, false},
        {"CHUCHU KG", kHortifruti, "07099990", kExempt, 399, true},
        {"ABOBRINHA ITALIANA KG", kHortifruti, "07099300", kExempt, 599, true},
        {"MANDIOCA DESCASCADA KG", kHortifruti, "07141000", kExempt, 499, true},
        {"CARNE BOVINA ACÉM KG", kAcougue, "02013000", kBasic, 3290, true},
        {"CARNE BOVINA PATINHO KG", kAcougue, "02013000", kBasic, 4290, true},
        {"CARNE BOVINA ALCATRA KG", kAcougue, "02013000", kBasic, 4990, true},
        {"CARNE MOÍDA DE PRIMEIRA KG", kAcougue, "02013000", kBasic, 3690, true},
        {"COSTELA BOVINA KG", kAcougue, "02012090", kBasic, 2690, true},
        {"PICANHA BOVINA KG", kAcougue, "02013000", kBasic, 7990, true},
        {"FRANGO INTEIRO CONGELADO KG", kAcougue, "02071200", kBasic, 1190, true},
        {"COXA E SOBRECOXA DE FRANGO KG", kAcougue, "02071400", kBasic, 1290, true},
        {"FILÉ DE PEITO DE FRANGO KG", kAcougue, "02071400", kBasic, 2190, true},
        {"LINGUIÇA TOSCANA KG", kAcougue, "16010000", kReduced, 2290, true},
        {"PERNIL SUÍNO KG", kAcougue, "02032900", kBasic, 2190, true},
        {"BISTECA SUÍNA KG", kAcougue, "02032900", kBasic, 2390, true},
        {"PRESUNTO COZIDO FATIADO KG", kFrios, "16024900", kReduced, 3990, true},
        {"QUEIJO MUSSARELA FATIADO KG", kFrios, "04069090", kReduced, 4990, true},
        {"QUEIJO PRATO FATIADO KG", kFrios, "04069090", kReduced, 5290, true},
        {"MORTADELA FATIADA KG", kFrios, "16010000", kReduced, 1990, true},
        {"SALAME ITALIANO KG", kFrios, "16010000", kReduced, 8990, true},
        {"PEITO DE PERU DEFUMADO KG", kFrios, "16023100", kReduced, 6990, true},
        {"PÃO FRANCÊS KG", kPadaria, "19059090", kBasic, 1590, true},
        {"PÃO DE QUEIJO KG", kPadaria, "19059090", kNormal, 3990, true},
        {"BOLO DE CENOURA KG", kPadaria, "19059090", kNormal, 2990, true},
        {"ROSCA DOCE KG", kPadaria, "19059090", kNormal, 2490, true},
    };
    return lines;
}

// Appends the EAN-13 check digit. Digits at even indexes weigh 1 and those at odd indexes weigh 3.
// For 789410100010 the sum is 19 + 3 * 12 = 55, so the digit is 5. The argument must hold at least
// twelve characters, the first twelve being digits; nothing is checked here.
std::string withCheckDigit(const std::string& twelveDigits) {
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i)
        sum += (twelveDigits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    // The outer remainder turns 10 into 0 when the sum is already a multiple of ten, which keeps
    // the result a single character.
    return twelveDigits + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// value must be non-negative and have no more than width digits. The subtraction is unsigned, so a
// longer number would wrap round to an enormous length instead of being cut.
std::string zeroPadded(int value, int width) {
    std::string digits = std::to_string(value);
    return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

// Amounts are computed in whole cents and become a double only here, when written to JSON: 629
// gives 6.29.
double money(int cents) {
    return cents / 100.0;
}

// Shelf prices end in 9 cents, as the stores price them.
int shelfPrice(int cents) {
    // Amounts below 100 cents pass through unchanged. From there on the last digit is replaced by
    // 9, so 597 becomes 599 and 660 becomes 669; a price can rise by up to 9 cents but never fall.
    if (cents < 100)
        return cents;
    return cents / 10 * 10 + 9;
}

// Builds one catalogue entry from a final shelf price in cents. ordered_json keeps insertion
// order, so the order of the assignments is the order of the keys in the output. pick is advanced
// by exactly one draw.
json productObject(int id, const std::string& ean, const std::string& description, bool weighed,
                   Group group, const char* ncm, const Tax& tax, int cents, SeededPick& pick) {
    const int marginPercent = pick.between(18, 35);
    json p = json::object();
    p["prod_id"] = id;
    p["prod_cod_barra"] = ean;
    p["prod_descr"] = description;
    p["prod_usa_balanca"] = weighed ? "S" : "N";
    p["prod_und_varejo"] = weighed ? "KG" : "UN";
    p["prod_cfop"] = tax.cfop;
    p["prod_ncm"] = ncm;
    p["prod_cst_icms"] = tax.cst;
    p["prod_aliq_icms"] = tax.aliq;
    p["preco_vv"] = money(cents);
    // Both variants are cut to whole cents and then brought back to a 9 ending. With cents at 629,
    // 95 percent is 597 and gives 5.99, while 105 percent is 660 and gives 6.69.
    p["preco_va"] = money(shelfPrice(cents * 95 / 100));
    p["preco_vp"] = money(shelfPrice(cents * 105 / 100));
    // Weighed goods get 5, in kilograms. Counted goods get 12 below 1000 cents and 6 from there
    // up. The price compared is the one after branch adjustment, so an item near the limit can
    // differ between branches.
    p["qtde_atacado"] = weighed ? 5.0 : (cents < 1000 ? 12.0 : 6.0);
    // The margin is taken as a share of the selling price and cut to whole cents: 20 percent of
    // 629 is 125, or 1.25. No 9 ending is applied.
    p["lucro_unit"] = money(cents * marginPercent / 100);
    p["prod_grupo_id"] = static_cast<int>(group);
    return p;
}

// ----------------------------------------------------------------- clients

const std::array<const char*, 50> kFirstNames = {
    "José",    "João",     "Antônio",   "Francisco", "Carlos",   "Paulo",     "Pedro",
    "Lucas",   "Luiz",     "Marcos",    "Gabriel",   "Rafael",   "Daniel",    "Marcelo",
    "Bruno",   "Eduardo",  "Felipe",    "Raimundo",  "Rodrigo",  "Sebastião", "Fábio",
    "Cláudio", "Vinícius", "Otávio",    "Maria",     "Ana",      "Francisca", "Antônia",
    "Adriana", "Juliana",  "Márcia",    "Fernanda",  "Patrícia", "Aline",     "Sandra",
    "Camila",  "Amanda",   "Bruna",     "Jéssica",   "Letícia",  "Júlia",     "Luciana",
    "Vanessa", "Mariana",  "Conceição", "Inês",      "Cássia",   "Ângela",    "Lúcia",
    "Luzia"};

// Also the source of the second surname, which clientObject leaves out when both draws are equal.
const std::array<const char*, 44> kSurnames = {
    "Silva",   "Santos",     "Oliveira", "Souza",     "Rodrigues", "Ferreira", "Alves",
    "Pereira", "Lima",       "Gomes",    "Costa",     "Ribeiro",   "Martins",  "Carvalho",
    "Almeida", "Lopes",      "Soares",   "Fernandes", "Vieira",    "Barbosa",  "Rocha",
    "Dias",    "Nascimento", "Andrade",  "Moreira",   "Nunes",     "Marques",  "Machado",
    "Mendes",  "Freitas",    "Cardoso",  "Ramos",     "Gonçalves", "Santana",  "Teixeira",
    "Araújo",  "Conceição",  "Brandão",  "Magalhães", "Simões",    "Assunção", "Falcão",
    "D'Ávila", "Guimarães"};

const std::array<const char*, 12> kCompanyKinds = {
    "Mercadinho", "Padaria",  "Restaurante", "Lanchonete", "Bar e Restaurante", "Pizzaria",
    "Açougue",    "Quitanda", "Pensão",      "Cantina",    "Confeitaria",       "Empório"};

struct City {
    const char* name;
    const char* uf;
    const char* ibge;
    int cepFirst; // first five digits of the city's postal codes
    // Distance to the last prefix, itself included: first 1000 with span 4999 covers 01000 to
    // 05999.
    int cepSpan;
    const char* ddd;
};

const std::array<City, 12> kCities = {{
    {"São Paulo", "SP", "3550308", 1000, 4999, "11"},
    {"Campinas", "SP", "3509502", 13000, 199, "19"},
    {"Ribeirão Preto", "SP", "3543402", 14000, 99, "16"},
    {"Jundiaí", "SP", "3525904", 13200, 99, "11"},
    {"Belo Horizonte", "MG", "3106200", 30000, 999, "31"},
    {"Uberlândia", "MG", "3170206", 38400, 99, "34"},
    {"Curitiba", "PR", "4106902", 80000, 999, "41"},
    {"Londrina", "PR", "4113700", 86000, 99, "43"},
    {"Florianópolis", "SC", "4205407", 88000, 99, "48"},
    {"Goiânia", "GO", "5208707", 74000, 899, "62"},
    {"Salvador", "BA", "2927408", 40000, 999, "71"},
    {"Recife", "PE", "2611606", 50000, 999, "81"},
}};

const std::array<const char*, 14> kDistricts = {
    "Centro",           "Jardim América",  "Vila Nova",       "São José",      "Santa Mônica",
    "Bela Vista",       "Jardim Paulista", "Boa Vista",       "Santo Antônio", "Cidade Jardim",
    "Parque São Jorge", "Vila Operária",   "Jardim Tropical", "Alto da Glória"};

const std::array<const char*, 14> kStreets = {
    "Rua das Flores",         "Avenida Brasil",
    "Rua XV de Novembro",     "Rua São João",
    "Avenida Getúlio Vargas", "Rua Sete de Setembro",
    "Rua Tiradentes",         "Rua Dom Pedro II",
    "Rua Marechal Deodoro",   "Rua Barão do Rio Branco",
    "Travessa da Conceição",  "Avenida Juscelino Kubitschek",
    "Rua Padre Anchieta",     "Alameda dos Ipês"};

// Draws nine digits, computes two check digits and returns the number as 000.000.000-00. The
// digits 123456789 give 123.456.789-09.
std::string formatCpf(SeededPick& pick) {
    std::array<int, 11> d{};
    for (int i = 0; i < 9; ++i)
        d[static_cast<std::size_t>(i)] = pick.below(10);
    // The second pass includes the digit found by the first, so the order matters. Weights fall to
    // 2 at the last digit used, starting from 10 in the first pass and 11 in the second.
    for (int check = 9; check <= 10; ++check) {
        int sum = 0;
        for (int i = 0; i < check; ++i)
            sum += d[static_cast<std::size_t>(i)] * (check + 1 - i);
        // For 123456789 the first sum is 210, and 2100 % 11 is 10, which is stored as 0. The
        // second sum is 255, and 2550 % 11 is 9.
        const int rest = sum * 10 % 11;
        d[static_cast<std::size_t>(check)] = rest == 10 ? 0 : rest;
    }
    std::string s;
    for (int i = 0; i < 11; ++i) {
        if (i == 3 || i == 6)
            s += '.';
        if (i == 9)
            s += '-';
        s += static_cast<char>('0' + d[static_cast<std::size_t>(i)]);
    }
    return s;
}

// Draws eight digits, fixes the branch part at 0001 and adds two check digits, in the form
// 00.000.000/0000-00. The digits 11222333 give 11.222.333/0001-81.
std::string formatCnpj(SeededPick& pick) {
    std::array<int, 14> d{};
    for (int i = 0; i < 8; ++i)
        d[static_cast<std::size_t>(i)] = pick.below(10);
    d[11] = 1; // head office: 0001
    // One table serves both passes. The offset 13 - check skips the leading 6 in the first pass,
    // which covers twelve digits, and uses the full row in the second, which covers thirteen.
    const std::array<int, 13> weights = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int check = 12; check <= 13; ++check) {
        int sum = 0;
        for (int i = 0; i < check; ++i)
            sum +=
                d[static_cast<std::size_t>(i)] * weights[static_cast<std::size_t>(i + 13 - check)];
        // Remainders 0 and 1 map to 0, since 11 - rest would otherwise give 11 or 10. In the
        // example above the sums are 102 and 120, the remainders 3 and 10, and the digits 8 and 1.
        const int rest = sum % 11;
        d[static_cast<std::size_t>(check)] = rest < 2 ? 0 : 11 - rest;
    }
    std::string s;
    for (int i = 0; i < 14; ++i) {
        if (i == 2 || i == 5)
            s += '.';
        if (i == 8)
            s += '/';
        if (i == 12)
            s += '-';
        s += static_cast<char>('0' + d[static_cast<std::size_t>(i)]);
    }
    return s;
}

// E-mail local parts are plain ASCII: accents dropped, apostrophes removed.
std::string asciiLower(const std::string& utf8) {
    // Accented letters take several bytes in UTF-8, so the keys are strings and are compared as
    // byte sequences. A letter missing here is dropped from the output rather than replaced, so a
    // name with a new accent needs an entry.
    static const std::vector<std::pair<std::string, char>> folds = {
        {"á", 'a'}, {"â", 'a'}, {"ã", 'a'}, {"à", 'a'}, {"Â", 'a'}, {"Á", 'a'}, {"é", 'e'},
        {"ê", 'e'}, {"É", 'e'}, {"í", 'i'}, {"Í", 'i'}, {"ó", 'o'}, {"ô", 'o'}, {"õ", 'o'},
        {"Ó", 'o'}, {"ú", 'u'}, {"Ú", 'u'}, {"ç", 'c'}, {"Ç", 'c'}, {"Ô", 'o'}, {"Ã", 'a'}};
    std::string out;
    // The loop header has no increment: a fold moves i past the whole accented letter, and
    // otherwise i moves by one byte.
    for (std::size_t i = 0; i < utf8.size();) {
        bool folded = false;
        for (const auto& [from, to] : folds) {
            if (utf8.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                folded = true;
                break;
            }
        }
        if (folded)
            continue;
        // What is left is handled byte by byte: capitals are lowered, small letters and digits
        // kept, and everything else dropped. "D'Ávila" becomes "davila".
        const char c = utf8[i++];
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    }
    return out;
}

std::string twoDigits(int v) {
    return zeroPadded(v, 2);
}

// Builds one client, about six in a hundred being companies. Some draws happen only on certain
// branches, such as the RG and birth date of a person, so one client's outcome shifts the values
// of the clients after it.
json clientObject(int id, SeededPick& pick) {
    const City& city = pick.from(kCities);
    const bool company = pick.percent(6);
    std::string name;
    // Drawn for companies too: their name uses only the first surname, but the e-mail address
    // below still uses this first name.
    std::string firstName = pick.from(kFirstNames);
    const std::string surname1 = pick.from(kSurnames);
    const std::string surname2 = pick.from(kSurnames);
    if (company)
        name = std::string(pick.from(kCompanyKinds)) + " " + surname1 + " Ltda";
    else
        name = firstName + " " + surname1 + (surname1 == surname2 ? "" : " " + surname2);

    json c = json::object();
    c["cliente_id"] = id;
    c["cliente_nome"] = name;
    c["cliente_cpf_cnpj"] = company ? formatCnpj(pick) : formatCpf(pick);
    // Zero is listed twice and so has two chances in seven. A null credit is a separate case,
    // decided before this list is consulted.
    static const std::array<double, 7> credits = {0.0, 0.0, 150.0, 300.0, 500.0, 75.5, 1000.0};
    c["cliente_credito_liberado"] = pick.percent(8) ? json() : json(pick.from(credits));
    c["cliente_ativo"] = pick.percent(90) ? 1 : 0;
    // For a company the test stops at the first operand, so no draw is spent on the percentage.
    if (company || pick.percent(15))
        c["rg"] = nullptr;
    else
        c["rg"] = zeroPadded(pick.between(10, 59), 2) + "." + zeroPadded(pick.below(1000), 3) +
                  "." + zeroPadded(pick.below(1000), 3) + "-" + std::to_string(pick.below(10));
    // Two names have a fixed nickname; any other person chosen here gets the first name itself.
    if (!company && pick.percent(25))
        c["apelido"] = firstName == "José" ? "Zé" : firstName == "Francisco" ? "Chico" : firstName;
    else
        c["apelido"] = nullptr;
    // Days stop at 28, so the date exists in every month. This field is written day/month/year,
    // unlike the year-first timestamps further down.
    if (company || pick.percent(10))
        c["dt_nascimento"] = nullptr;
    else
        c["dt_nascimento"] = twoDigits(pick.between(1, 28)) + "/" + twoDigits(pick.between(1, 12)) +
                             "/" + std::to_string(pick.between(1940, 2005));
    c["telefone"] = "(" + std::string(city.ddd) + ") 9" + zeroPadded(pick.below(10000), 4) + "-" +
                    zeroPadded(pick.below(10000), 4);
    const int emailKind = pick.below(10);
    if (emailKind == 0)
        c["email"] = nullptr;
    else if (emailKind == 1)
        c["email"] = "";
    else
        c["email"] = asciiLower(firstName) + "." + asciiLower(surname1) +
                     std::to_string(pick.below(100)) + "@example.com";
    c["uf"] = city.uf;
    c["ibge"] = city.ibge;
    c["bairro"] = pick.from(kDistricts);
    c["xmunicipio"] = city.name;
    // Padding to five digits restores the leading zero of prefixes such as 1000. The + 1 makes the
    // last prefix of the city reachable.
    c["cep"] = zeroPadded(city.cepFirst + pick.below(city.cepSpan + 1), 5) + "-" +
               zeroPadded(pick.below(1000), 3);
    c["logradouro"] =
        std::string(pick.from(kStreets)) + ", " + std::to_string(pick.between(1, 2500));
    // The upper bound of 2024 keeps the change date below valid: it draws from year + 1 to 2025,
    // and a registration year of 2025 would leave an empty range.
    const int year = pick.between(2018, 2024);
    const std::string created = std::to_string(year) + "-" + twoDigits(pick.between(1, 12)) + "-" +
                                twoDigits(pick.between(1, 28)) + " " +
                                twoDigits(pick.between(8, 19)) + ":" + twoDigits(pick.below(60)) +
                                ":" + twoDigits(pick.below(60));
    c["dt_cadastro"] = created;
    // A change date, when present, falls in a later calendar year than the registration, so it
    // cannot precede it.
    if (pick.percent(40))
        c["dt_altera"] = nullptr;
    else
        c["dt_altera"] = std::to_string(pick.between(year + 1, 2025)) + "-" +
                         twoDigits(pick.between(1, 12)) + "-" + twoDigits(pick.between(1, 28)) +
                         " " + twoDigits(pick.between(8, 19)) + ":" + twoDigits(pick.below(60)) +
                         ":" + twoDigits(pick.below(60));
    return c;
}

} // namespace

// The length and digit tests must come first, because withCheckDigit does arithmetic on the
// characters without looking at them. The code is then rebuilt from its first twelve digits and
// compared whole.
bool isValidEan13(const std::string& ean) {
    if (ean.size() != 13)
        return false;
    for (char c : ean)
        if (c < '0' || c > '9')
            return false;
    return withCheckDigit(ean.substr(0, 12)) == ean;
}

// Branch 7 gives 100 percent, branch 5 gives 98 and branch 4 gives 102. Adding 5 before the second
// remainder keeps negative ids in range: -1 counts as 4.
json demoProducts(int filialId) {
    // Prices move a little from branch to branch (-2% .. +2%); the rest of
    // the catalogue is the franchise's and the same everywhere.
    const int branchPercent = 100 + ((filialId % 5 + 5) % 5) - 2;
    // The seed does not involve filialId, and the branch does not affect the number of draws, so
    // ids, bar codes and margin percentages agree across branches.
    SeededPick pick(20240611);
    json products = json::array();
    std::set<std::string> eans;
    int nextId = 1001;
    int itemCode = 10;

    const auto& brands = brandsByGroup();
    for (const PackagedLine& line : packagedLines()) {
        const auto& groupBrands = brands[static_cast<std::size_t>(line.group)];
        for (std::size_t b = 0; b < groupBrands.size(); ++b) {
            // Price level by brand position, in percent of the table price; b indexes it without a
            // bounds check.
            static const std::array<int, 3> brandPercent = {100, 93, 108};
            for (const Size& size : line.sizes) {
                // Drawn for each size separately, so two sizes of the same brand need not keep the
                // ratio of their table prices.
                const int jitter = pick.between(-3, 3);
                // Evaluated left to right, with each division cutting to whole cents. For 629,
                // second brand, jitter -2 and 98 percent: 629 * 91 / 100 is 572, then 560, and the
                // shelf price is 569.
                const int cents =
                    shelfPrice(size.cents * (brandPercent[b] + jitter) / 100 * branchPercent / 100);
                // 789 is Brazil's GS1 prefix; each made-up brand gets a company code.
                const std::string ean = withCheckDigit(
                    "789" + zeroPadded(4100 + static_cast<int>(b) * 37 + line.group, 4) +
                    zeroPadded(itemCode++, 5));
                // A repeated code would be skipped before nextId moves, leaving no gap in the ids.
                // itemCode goes up for each candidate, so the codes built here already differ from
                // one another.
                if (!eans.insert(ean).second)
                    continue;
                const std::string description =
                    std::string(line.name) + " " + groupBrands[b] + " " + size.label;
                products.push_back(productObject(nextId++, ean, description, false, line.group,
                                                 line.ncm, line.tax, cents, pick));
            }
        }
    }
    int plu = 101;
    for (const LooseLine& line : looseLines()) {
        // In-store codes (prefix 2) carry the scale's product number.
        const std::string ean = withCheckDigit("20" + zeroPadded(plu++, 5) + "00000");
        if (!eans.insert(ean).second)
            continue;
        // No brand factor or jitter applies here. The 9 ending can swallow a small branch change:
        // 299 at 98 percent is 293 and returns to 299, while at 102 percent it is 304 and becomes
        // 309.
        const int cents = shelfPrice(line.cents * branchPercent / 100);
        products.push_back(productObject(nextId++, ean, line.name, line.weighed, line.group,
                                         line.ncm, line.tax, cents, pick));
    }
    return products;
}

// A single generator runs through the whole list and the id does not feed into it, so raising the
// count appends clients without altering the earlier ones.
json demoClients() {
    SeededPick pick(19700101);
    json clients = json::array();
    for (int id = 1; id <= 240; ++id)
        clients.push_back(clientObject(id, pick));
    return clients;
}

} // namespace tarnvik::demo
