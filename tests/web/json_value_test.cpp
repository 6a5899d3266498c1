// The JSON tree: what the writer puts on the wire (ASCII only, the escapes
// the web service expects, members in the order added) and what the reader
// makes of answers (numbers as written, literals told from strings, first of
// duplicated names, nothing at all for text that is not JSON).
#include "web/json_value.h"
#include <QtTest>

using namespace tarnvik;

// Qt Test calls the private slots here, and a slot with a twin ending in _data runs once per row
// of the table that twin fills. Rows pair an input with the exact text or bytes expected, and the
// bodies drive them through JsonValue::serialize, JsonValue::parse and JsonList::parse. Some tests
// use one path to check another: written text is parsed back, and a list read by JsonList is held
// against the JsonValue tree of the same bytes. Text that cannot be read shows as an empty
// optional, while asking a parsed value for something it lacks throws JsonError. The class has no
// fields, so no test depends on another having run.
class JsonValueTest : public QObject {
    Q_OBJECT

  private slots:
    void writerEscapes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("json");

        QTest::newRow("plain ascii") << QString("Loja 12 - caixa 3 (100% ok)")
                                     << QByteArray("\"Loja 12 - caixa 3 (100% ok)\"");
        QTest::newRow("accents") << QString::fromUtf8("São João á é ç")
                                 << QByteArray(R"("S\u00E3o Jo\u00E3o \u00E1 \u00E9 \u00E7")");
        QTest::newRow("upper-case hex")
            << QString::fromUtf8("ÿ€") << QByteArray(R"("\u00FF\u20AC")");
        QTest::newRow("first above 127") << QString(QChar(0x80)) << QByteArray(R"("\u0080")");
        QTest::newRow("DEL stays literal") << QString(QChar(0x7F)) << QByteArray("\"\x7F\"");
        // Built from a QChar because a "\0" literal would end at its NUL and give an empty string,
        // which is another row.
        QTest::newRow("NUL") << QString(QChar(0)) << QByteArray(R"("\u0000")");
        QTest::newRow("controls") << QString("a\x01z\x1F\x0B")
                                  << QByteArray(R"("a\u0001z\u001F\u000B")");
        QTest::newRow("short escapes") << QString("\b\t\n\f\r") << QByteArray(R"("\b\t\n\f\r")");
        QTest::newRow("quote backslash solidus")
            << QString("a\"b\\c/d") << QByteArray("\"a\\\"b\\\\c\\/d\"");
        // QString holds UTF-16, so U+1F600 is already two units, D83D and DE00, and each is
        // written as its own escape.
        QTest::newRow("beyond BMP")
            << QString::fromUtf8("x😀y") << QByteArray(R"("x\uD83D\uDE00y")");
        // A null QString is written as an empty JSON string, not as the literal null.
        QTest::newRow("empty") << QString() << QByteArray(R"("")");
    }
    void writerEscapes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, json);
        // Serialising the bare value first means a wrong escape is reported here, before the
        // object around it can blur the cause.
        QCOMPARE(JsonValue::string(text).serialize(), json);

        // Member names get the same treatment, and the reader undoes it.
        JsonValue o = JsonValue::object();
        // The same text serves as name and value, so one row covers both places; the "empty" row
        // thereby also checks that an empty member name survives.
        o.add(text, JsonValue::string(text));
        const QByteArray doc = o.serialize();
        QCOMPARE(doc, "{" + json + ":" + json + "}");
        // char may be signed, and a byte such as 0xC3 would then be negative and pass a plain
        // comparison with 128; the cast makes it 195, which fails.
        for (char c : doc)
            QVERIFY(static_cast<unsigned char>(c) < 128);
        const auto back = JsonValue::parse(doc);
        QVERIFY(back.has_value());
        // Reads the name as stored, while the next line looks the member up by it, so both the
        // decoding and the search are covered.
        QCOMPARE(back->members().at(0).first, text);
        QCOMPARE(back->member(text).valueText(), text);
    }

    void writerIsCompactInInsertionOrder() {
        JsonValue sale = JsonValue::object();
        sale.add("franquia", JsonValue::string("FRQ01"));
        sale.add("filial_id", JsonValue::string("7"));
        // add returns a reference to the value stored inside sale, so what is appended through
        // items lands in the sale itself. Its last use comes before the next add to sale, so
        // nothing here relies on the reference outliving later additions.
        JsonValue& items = sale.add("produtos", JsonValue::array());
        JsonValue item = JsonValue::object();
        item.add("z", JsonValue::string("1"));
        // number takes the digits as text; that is how 12.50 reaches the output with its trailing
        // zero.
        item.add("a", JsonValue::number("12.50"));
        items.append(std::move(item));
        items.append(JsonValue::array());
        sale.add("b", JsonValue::boolean(true));
        sale.add("c", JsonValue::boolean(false));
        sale.add("d", JsonValue::null());
        sale.add("e", JsonValue::object());
        JsonValue doc = JsonValue::array();
        doc.append(std::move(sale));

        // "z" stands before "a", which a writer sorting its names would swap. The empty array and
        // the empty object must still appear, as [] and {}.
        const QByteArray expected =
            R"([{"franquia":"FRQ01","filial_id":"7","produtos":[{"z":"1","a":12.50},[]],)"
            R"("b":true,"c":false,"d":null,"e":{}}])";
        QCOMPARE(doc.serialize(), expected);
        QCOMPARE(doc.toJsonText(), QString::fromLatin1(expected));
    }

    void copiesAreIndependent() {
        JsonValue a = JsonValue::object();
        a.add("list", JsonValue::array()).append(JsonValue::string("x"));
        // b is made by copy construction and c by copy assignment, which are separate operations
        // and can fail separately. a is changed only afterwards, so a copy that shared its members
        // would show "more".
        JsonValue b = a;
        JsonValue c;
        c = a;
        a.add("more", JsonValue::null());
        QCOMPARE(b.serialize(), QByteArray(R"({"list":["x"]})"));
        QCOMPARE(c.serialize(), QByteArray(R"({"list":["x"]})"));
        // Shows that the change did reach a, without which the two comparisons above would prove
        // nothing.
        QCOMPARE(a.size(), std::size_t(2));
    }

    void valueText_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");

        // The kinds travel through the table as int, and valueText() casts the parsed kind the
        // same way before comparing.
        const int S = int(JsonValue::Kind::String), N = int(JsonValue::Kind::Number),
                  B = int(JsonValue::Kind::Bool), Z = int(JsonValue::Kind::Null),
                  O = int(JsonValue::Kind::Object), A = int(JsonValue::Kind::Array);
        QTest::newRow("string") << QByteArray(R"("abc")") << S << QString("abc");
        // Escapes with lower-case hex digits are read too, although the writer produces upper case
        // only.
        QTest::newRow("string escapes") << QByteArray("\"S\\u00e3o\\/x\\n\\\"q\\\"\"") << S
                                        << QString::fromUtf8("São/x\n\"q\"");
        QTest::newRow("string utf-8")
            << QByteArray("\"Jo\xC3\xA3o\"") << S << QString::fromUtf8("João");
        QTest::newRow("surrogate pair")
            << QByteArray(R"("\uD83D\uDE00")") << S << QString::fromUtf8("😀");
        // The text alone cannot tell this from the literal true further down; only the kind column
        // does.
        QTest::newRow("string true") << QByteArray(R"("true")") << S << QString("true");
        QTest::newRow("empty string") << QByteArray(R"("")") << S << QString("");
        QTest::newRow("integer") << QByteArray("18") << N << QString("18");
        QTest::newRow("negative") << QByteArray("-7") << N << QString("-7");
        QTest::newRow("zero") << QByteArray("0") << N << QString("0");
        // Passing through an integer would turn -0 into 0, so this row fails if the reader
        // converts numbers instead of keeping their characters.
        QTest::newRow("minus zero") << QByteArray("-0") << N << QString("-0");
        QTest::newRow("minus zero float") << QByteArray("-0.0") << N << QString("-0.0");
        QTest::newRow("trailing zero") << QByteArray("12.50") << N << QString("12.50");
        QTest::newRow("7.0") << QByteArray("7.0") << N << QString("7.0");
        QTest::newRow("exponent") << QByteArray("1e5") << N << QString("1e5");
        QTest::newRow("exponent sign") << QByteArray("-2.5E+03") << N << QString("-2.5E+03");
        // This is 2^64 - 1, the largest value of an unsigned 64-bit integer. The next two rows lie
        // outside the 64-bit types (the last is one below -2^63), and a double would round them,
        // so only the kept text can match.
        QTest::newRow("largest unsigned")
            << QByteArray("18446744073709551615") << N << QString("18446744073709551615");
        QTest::newRow("beyond 64 bits") << QByteArray("123456789012345678901234567890") << N
                                        << QString("123456789012345678901234567890");
        QTest::newRow("below int64")
            << QByteArray("-9223372036854775809") << N << QString("-9223372036854775809");
        QTest::newRow("true") << QByteArray("true") << B << QString("true");
        QTest::newRow("false") << QByteArray("false") << B << QString("false");
        QTest::newRow("null") << QByteArray("null") << Z << QString("null");
        // Containers have no text of their own: valueText gives an empty string for them, not
        // their JSON, whereas null gives "null".
        QTest::newRow("object") << QByteArray(R"({"a":1})") << O << QString("");
        QTest::newRow("array") << QByteArray("[1,2]") << A << QString("");
    }
    void valueText() {
        QFETCH(QByteArray, raw);
        QFETCH(int, kind);
        QFETCH(QString, text);

        // As a member (number ended by '}' or ','), as an array element with
        // blanks around it, and as the whole document (ended by the input).
        const QByteArray docs[] = {R"({"v":)" + raw + "}", R"({"v":)" + raw + R"(,"w":0})",
                                   "[ " + raw + " ,1]", "\n" + raw + "\r\n", raw};
        for (int i = 0; i < 5; ++i) {
            const auto doc = JsonValue::parse(docs[i]);
            QVERIFY2(doc.has_value(), docs[i].constData());
            // Documents 0 and 1 hold the value under "v", document 2 holds it as the first array
            // element, and documents 3 and 4 are the value itself.
            const JsonValue& v = i < 2 ? doc->member("v") : i == 2 ? doc->at(0) : *doc;
            QCOMPARE(int(v.kind()), kind);
            QCOMPARE(v.valueText(), text);
        }
    }

    void numbersKeepTheirTextInLists() {
        // -0 and 0 are mixed on purpose: each element must get its own text back, so a mark set
        // for one -0 may not spill over to the plain 0 next to it or to the -10 later.
        const auto doc = JsonValue::parse("[-0,0,-0,10,-10,0.10,-0e0,1]");
        QVERIFY(doc.has_value());
        QStringList texts;
        for (const JsonValue& e : doc->elements())
            texts << e.valueText();
        QCOMPARE(texts, QStringList({"-0", "0", "-0", "10", "-10", "0.10", "-0e0", "1"}));
    }

    void trueLiteralIsNotTheString() {
        const auto doc = JsonValue::parse(R"({"a":true,"b":"true","c":1,"d":false})");
        QVERIFY(doc.has_value());
        QVERIFY(doc->member("a").isTrueLiteral());
        QVERIFY(!doc->member("b").isTrueLiteral());
        QVERIFY(!doc->member("c").isTrueLiteral());
        // A false literal is a Bool yet not the true literal, so isTrueLiteral checks the value as
        // well as the kind.
        QVERIFY(!doc->member("d").isTrueLiteral());
        QVERIFY(doc->member("d").isBool());
    }

    void duplicatedNameKeepsTheFirst() {
        const auto doc =
            JsonValue::parse(R"({"retorno":true,"produtos":[{"id":"1","id":"2"}],"retorno":false,)"
                             R"("produtos":{"x":[1,2,3]},"fim":1})");
        QVERIFY(doc.has_value());
        // Five members are written but three remain: retorno, produtos and fim. The second
        // produtos is an object, so isArray below tells which of the two was kept.
        QCOMPARE(doc->size(), std::size_t(3));
        QVERIFY(doc->member("retorno").isTrueLiteral());
        QVERIFY(doc->member("produtos").isArray());
        QCOMPARE(doc->member("produtos").at(0).size(), std::size_t(1));
        QCOMPARE(doc->member("produtos").at(0).member("id").valueText(), QString("1"));
        // Index 2 is fim because a dropped duplicate leaves no gap in the member list.
        QCOMPARE(doc->members().at(2).first, QString("fim"));

        // A large object, where duplicates are found through a set.
        QByteArray big = "{";
        for (int i = 0; i < 100; ++i)
            big += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        big += R"("k5":"late","k99":"late","new":"x"})";
        const auto many = JsonValue::parse(big);
        QVERIFY(many.has_value());
        // k0 to k99 make 100 members, the repeated k5 and k99 add none, and "new" makes 101. The
        // late values are strings, so a wrong winner would read "late".
        QCOMPARE(many->size(), std::size_t(101));
        QCOMPARE(many->member("k5").valueText(), QString("5"));
        QCOMPARE(many->member("k99").valueText(), QString("99"));
        QCOMPARE(many->member("new").valueText(), QString("x"));
    }

    void namesAreCaseSensitive() {
        const auto doc = JsonValue::parse(R"({"Retorno":false,"retorno":true})");
        QVERIFY(doc.has_value());
        // Names differing only in case are not duplicates: both members are kept, each with its
        // own value.
        QVERIFY(doc->member("retorno").isTrueLiteral());
        QVERIFY(!doc->member("Retorno").isTrueLiteral());
        QVERIFY(doc->find("RETORNO") == nullptr);
    }

    void byteOrderMarkIsSkipped() {
        const auto doc = JsonValue::parse("\xEF\xBB\xBF{\"a\":\"b\"}");
        QVERIFY(doc.has_value());
        QCOMPARE(doc->member("a").valueText(), QString("b"));
    }

    void invalidTextGivesNothing_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray(" \r\n ");
        // Once the mark is skipped nothing is left, and that counts as empty input; in the next
        // row two of its three bytes are not taken for a mark at all.
        QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("half bom") << QByteArray("\xEF\xBB{}");
        QTest::newRow("truncated object") << QByteArray(R"({"vendas_recebidas":[{"id":"1"})");
        QTest::newRow("truncated string") << QByteArray("{\"a\":\"abc");
        QTest::newRow("truncated number") << QByteArray(R"([1.)");
        QTest::newRow("truncated literal") << QByteArray("tru");
        QTest::newRow("trailing garbage") << QByteArray(R"({"a":1}x)");
        QTest::newRow("two documents") << QByteArray(R"({"a":1} {"b":2})");
        QTest::newRow("html page") << QByteArray("<html><body>404 Not Found</body></html>");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        QTest::newRow("bare name") << QByteArray("{a:1}");
        QTest::newRow("trailing comma") << QByteArray("[1,2,]");
        QTest::newRow("trailing comma object") << QByteArray(R"({"a":1,})");
        QTest::newRow("leading zero") << QByteArray("[01]");
        QTest::newRow("plus sign") << QByteArray("[+1]");
        QTest::newRow("bare fraction") << QByteArray("[.5]");
        QTest::newRow("lone minus") << QByteArray("[-]");
        QTest::newRow("minus then number") << QByteArray("[1-2]");
        QTest::newRow("NaN") << QByteArray("[NaN]");
        QTest::newRow("comment") << QByteArray("/* x */ {}");
        // In the raw literal the backslash and the x reach the parser as two characters; an
        // ordinary literal would have C++ interpret them first.
        QTest::newRow("bad escape") << QByteArray(R"(["\x"])");
        QTest::newRow("lone surrogate") << QByteArray(R"(["\uD800"])");
        QTest::newRow("raw control char") << QByteArray("[\"a\x01\"]");
        QTest::newRow("invalid utf-8") << QByteArray("[\"\xC3\"]");
        QTest::newRow("latin-1 text") << QByteArray("[\"S\xE3o\"]");
        // The length is given because the constructor would otherwise stop at the NUL and leave
        // {}, which is valid JSON and would be accepted.
        QTest::newRow("nul byte") << QByteArray("{}\0", 3);
        QTest::newRow("nul then garbage") << QByteArray("{}\0{\"x", 6);
        // The brackets balance, so depth is the only reason to refuse this.
        // deepButReasonableNestingIsRead accepts 100 levels, so the limit has to stay between the
        // two.
        QTest::newRow("too deep") << QByteArray(5000, '[') + QByteArray(5000, ']');
    }
    void invalidTextGivesNothing() {
        QFETCH(QByteArray, raw);
        std::optional<JsonValue> doc;
        try {
            // Bad input must come back as an empty optional. An exception is caught separately so
            // that it fails with its own message.
            doc = JsonValue::parse(raw);
        } catch (...) {
            QFAIL("parse threw");
        }
        QVERIFY(!doc.has_value());
    }

    void deepButReasonableNestingIsRead() {
        const auto doc = JsonValue::parse(QByteArray(100, '[') + "7" + QByteArray(100, ']'));
        QVERIFY(doc.has_value());
        // v points into the tree owned by doc, which stays alive and unchanged during the walk.
        // Each step goes one array deeper, so after 100 steps it stands on the 7.
        const JsonValue* v = &*doc;
        for (int i = 0; i < 100; ++i)
            v = &v->at(0);
        QCOMPARE(v->valueText(), QString("7"));
    }

    void missingMemberNamesTheKey() {
        const auto doc = JsonValue::parse(R"({"retorno":true,"list":[1]})");
        QVERIFY(doc.has_value());
        // find answers a missing name with a null pointer, while member throws for the same name;
        // callers choose between them by whether the member is optional.
        QVERIFY(doc->find("num_fat") == nullptr);
        try {
            doc->member("num_fat");
            QFAIL("no error");
        } catch (const JsonError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString(R"(JSON member "num_fat" not found)"));
        }
        // The four lines cover a name asked of an array, an index one past the end of a
        // one-element list, and an index into a Bool, all of which throw. Only size is tolerant:
        // for a scalar it is 0.
        QVERIFY_THROWS_EXCEPTION(JsonError, doc->member("list").member("x"));
        QVERIFY_THROWS_EXCEPTION(JsonError, doc->member("list").at(1));
        QVERIFY_THROWS_EXCEPTION(JsonError, doc->member("retorno").at(0));
        QCOMPARE(doc->member("retorno").size(), std::size_t(0));
    }

    void keysOfManyObjectsShareTheirText() {
        QByteArray text = "[";
        for (int i = 0; i < 3; ++i)
            text += QByteArray(i ? "," : "") + R"({"prod_id":"1","prod_descr":"x"})";
        text += "]";
        const auto doc = JsonValue::parse(text);
        QVERIFY(doc.has_value());
        // The address of the characters is compared, not their content: equal addresses mean that
        // the three "prod_descr" names share one buffer. constData is used because it does not
        // detach a shared QString, which would give it a buffer of its own.
        const QChar* first = doc->at(0).members().at(1).first.constData();
        QCOMPARE(doc->at(1).members().at(1).first.constData(), first);
        QCOMPARE(doc->at(2).members().at(1).first.constData(), first);
    }

    // A list read as a stream gives what the whole tree gives: the same
    // members around it, the same elements one by one (numbers as written),
    // up to and including the first element that is not an object, where
    // the list ends (its reader refuses that element).
    void aListReadAsAStreamMatchesTheTree_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("products") << QByteArray(
            R"({"retorno":true,"produtos":[{"prod_id":1,"preco_va":9.90,"n":"A\u00e7"},)"
            R"({"prod_id":-0,"x":{"y":[1,{"z":null}]},"prod_id":2}],"fim":"ok"})");
        // Two elements are expected here: the empty object, then the empty array that ends the
        // list. The members after the list must still reach the head.
        QTest::newRow("list first, blanks, BOM")
            << QByteArray("\xEF\xBB\xBF { \"dados\" : [ { } , [ ] ,\n{\"a\" : [ ]} ] , "
                          "\"qtde\" : 3 , \"retorno\" : false } ");
        QTest::newRow("scalars in the list")
            << QByteArray(R"({"dados":["a",-0,1.50e3,true,null,{"k":"v"},[2]]})");
        QTest::newRow("a scalar after objects")
            << QByteArray(R"({"dados":[{"a":1},{"a":[2]},-1.5e3,{"a":3},[4]]})");
        QTest::newRow("an array after objects")
            << QByteArray(R"({"dados":[{"a":1},[{"b":2}],{"a":3}],"qtde":3})");
        QTest::newRow("empty list") << QByteArray(R"({"dados":[],"retorno":true})");
        QTest::newRow("not an array") << QByteArray(R"({"dados":{"a":1},"retorno":true})");
        // The first list wins, as in the tree. Its first element, 1, is no object, so the list has
        // size 1 and nothing of the second one appears.
        QTest::newRow("duplicate name") << QByteArray(R"({"dados":[1,2],"dados":[3,4,5]})");
        // Only the top-level "dados" is the list. The one inside "x" stays in the head, and the
        // one inside the element is part of that element.
        QTest::newRow("nested name")
            << QByteArray(R"({"x":{"dados":[1]},"dados":[{"dados":[7]}]})");
        QTest::newRow("not an object") << QByteArray(R"([{"dados":[1]}])");
        // Objects of scalars are read again by hand: escapes, text beyond
        // ASCII and beyond the BMP, a byte-order mark inside a string,
        // names spelled two ways, duplicates, members in another order,
        // literals and numbers as written.
        QTest::newRow("objects of scalars") << QByteArray(
            "{\"dados\":[ "
            "{\"a\":\"x\\\"y\\\\z\\/"
            "\\b\\f\\n\\r\\t\",\"b\":\"A\\u00e7\\u00E3o\",\"c\":\"\\ud83d\\ude00 ok\","
            "\"d\":\"ação "
            "😀\",\"e\":\"\",\"f\":-0,\"g\":1.50e-3,\"h\":true,\"i\":false,\"j\":null,\"k\":"
            "\"true\"} ,"
            "{ \"k\" : \"2\" , \"\\u0061\" : 1 , \"a\" : 2 , \"k\" : 3 , \"n\\\"ame\" : \"v\" },"
            "{\"a\":\"\\u0000\\u001f\",\"b\":\"fim\\\\\"},{},"
            "{\"b\":\"JOS\\u00c9\xEF\xBB\xBF\",\"c\":\"\xEF\xBB\xBF\\u00c9\"},"
            "{\"m0\":0,\"m1\":1,\"m2\":2,\"m3\":3,\"m4\":4,\"m5\":5,\"m6\":6,\"m7\":7,\"m8\":8,"
            "\"m9\":9,\"m10\":10,\"m11\":11,\"m12\":12,\"m13\":13,\"m14\":14,\"m15\":15,\"m16\":16,"
            "\"m17\":17,\"m18\":18,\"m19\":19,\"m20\":20,\"m21\":21,\"m22\":22,\"m23\":23,\"m24\":"
            "24,\"m25\":25,\"m26\":26,\"m27\":27,\"m28\":28,\"m29\":29,\"m30\":30,\"m31\":31,"
            "\"m32\":32,\"m33\":33,\"m34\":34,\"m35\":35,\"m36\":36,\"m37\":37,\"m38\":38,\"m39\":"
            "39},"
            "{\"a\":1,\"m\":{\"z\":1}},{\"a\":[]}]}");
    }
    void aListReadAsAStreamMatchesTheTree() {
        QFETCH(QByteArray, text);
        const std::optional<JsonValue> tree = JsonValue::parse(text);
        QVERIFY(tree);
        // Every row is read under both keys, so a row holding one list also tests what happens
        // when the other is absent: the parse still succeeds, with an empty list.
        const std::optional<JsonList> list = JsonList::parse(text, "dados");
        const std::optional<JsonList> products = JsonList::parse(text, "produtos");
        QVERIFY(list && products);
        for (const JsonList* l : {&*list, &*products}) {
            const QString key = l == &*list ? "dados" : "produtos";
            const JsonValue* whole = tree->isObject() ? tree->find(key) : nullptr;
            if (!whole || !whole->isArray()) {
                QCOMPARE(l->size(), std::size_t(0));
                // With no array under the key there is nothing to stream, and the head then
                // carries the whole document, even when that is not an object.
                QCOMPARE(l->head().serialize(), tree->serialize());
                continue;
            }
            std::size_t indexed = 0;
            // The index is raised before the kind is judged, so the first element that is no
            // object is counted too. For [{"a":1},[{"b":2}],{"a":3}] the loop stops with indexed
            // at 2; a list of objects alone gives its full size and an empty one gives 0.
            while (indexed < whole->size() && whole->at(indexed++).isObject()) {
            }
            QCOMPARE(l->size(), indexed);
            for (std::size_t i = 0; i < indexed; ++i)
                QCOMPARE(l->at(i).serialize(), whole->at(i).serialize());
            // The head is the tree with the list emptied.
            JsonValue expected = JsonValue::object();
            // Walking the tree's members keeps their order, so the emptied list must sit in the
            // head exactly where the full one stood.
            for (const auto& [name, value] : tree->members())
                expected.add(name, name == key ? JsonValue::array() : value);
            QCOMPARE(l->head().serialize(), expected.serialize());
            QVERIFY(l->head().find(key)->isArray());
        }
    }

    void aListThatIsNotJsonIsRefused_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cut") << QByteArray(R"({"dados":[{"a":1},{"a":)");
        QTest::newRow("trailing") << QByteArray(R"({"dados":[1]} x)");
        // The 14 bytes are the 13 of a valid document plus the NUL, which has to be counted
        // explicitly to be part of the text.
        QTest::newRow("NUL") << QByteArray("{\"dados\":[1]}\0", 14);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>erro</html>");
    }
    void aListThatIsNotJsonIsRefused() {
        QFETCH(QByteArray, text);
        QVERIFY(!JsonList::parse(text, "dados"));
    }

    // A long list of bare numbers (an answer 50 times smaller than what
    // noting each of them would take) costs one note: the first.
    void aListOfNumbersEndsAtItsFirstElement() {
        QByteArray text = R"({"retorno":true,"produtos":[)";
        for (int i = 0; i < 200000; ++i)
            text += i ? ",1" : "1";
        text += "]}";
        const std::optional<JsonList> list = JsonList::parse(text, "produtos");
        QVERIFY(list);
        QCOMPARE(list->size(), std::size_t(1));
        QVERIFY(!list->at(0).isObject());
        // Dropping the last character removes the closing brace. The parse fails, which shows that
        // the text after the point where the list ended is still checked.
        QVERIFY(!JsonList::parse(text.chopped(1), "produtos")); // still read to its end
    }

    // A long answer is indexed whole, its last element read where it lies.
    void aLongListIsIndexedWhole() {
        QByteArray text = R"({"retorno":true,"produtos":[)";
        for (int i = 0; i < 200000; ++i)
            text += (i ? "," : "") + QByteArray(R"({"prod_id":)") + QByteArray::number(i) +
                    R"(,"prod_descr":"PRODUTO"})";
        text += "]}";
        const std::optional<JsonList> list = JsonList::parse(text, "produtos");
        QVERIFY(list);
        QCOMPARE(list->size(), std::size_t(200000));
        // Elements hold their own position as prod_id, so an index that slipped by even one place
        // would give another number here.
        QCOMPARE(list->at(199999).member("prod_id").valueText(), QString("199999"));
    }
};

QTEST_GUILESS_MAIN(JsonValueTest)
#include "json_value_test.moc"
