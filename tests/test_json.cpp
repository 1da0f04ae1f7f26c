/*
 * Checks the JSON helpers in both directions: json::parse and the typed json::read on the way in,
 * json::textForm and json::textFormUtf8 on the way out. Documents go through the parser first, so
 * whether a number was written as an integer or a real is settled there and decides both what read
 * accepts and how the number is printed. Absent or null members are no error and yield the
 * caller's fallback, whereas a value of the wrong kind throws.
 */
#include "services/json.h"

#include <QtTest>

using namespace qorvan;

class JsonTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readFallsBackOnAbsentAndNull();
    void readRefusesOtherKinds_data();
    void readRefusesOtherKinds();
    void textForm_data();
    void textForm();
    void parseRefusesText();
};

void JsonTest::readFallsBackOnAbsentAndNull()
{
    const JsonObject o = json::parse(QByteArrayLiteral(R"({"n":null,"t":"Exam","i":8,"r":7.5,"b":true,"a":[1],"o":{"k":1}})")).as_object();
    // The fallbacks differ from what the document holds wherever a real value is expected below,
    // so a reader that always returned its fallback would be caught.
    QCOMPARE(json::read<QString>(o, "missing", QStringLiteral("Exam")), QStringLiteral("Exam"));
    QCOMPARE(json::read<QString>(o, "n", QStringLiteral("N/A")), QStringLiteral("N/A"));
    QCOMPARE(json::read<qint64>(o, "n", 8), qint64(8));
    QCOMPARE(json::read<bool>(o, "n", false), false);
    QCOMPARE(json::read<std::optional<QString>>(o, "n", std::nullopt), std::optional<QString>());
    QCOMPARE(json::read<QString>(o, "t", QString()), QStringLiteral("Exam"));
    QCOMPARE(json::read<qint64>(o, "i", 0), qint64(8));
    QCOMPARE(json::read<double>(o, "i", 0.0), 8.0); // any number reads as a real
    QCOMPARE(json::read<double>(o, "r", 0.0), 7.5);
    QCOMPARE(json::read<bool>(o, "b", false), true);
    QCOMPARE(json::read<JsonArray>(o, "a", {}).size(), size_t(1));
    QCOMPARE(json::read<JsonObject>(o, "o", {}).size(), size_t(1));
}

// Values are never converted to the kind asked for: "7" is no integer, "true" no boolean, and even
// 8.0 is refused as an integer, although 8 may be read as a real. The last row shows that an
// optional admits null or absence, but not another kind.
void JsonTest::readRefusesOtherKinds_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("message");
    QTest::newRow("id as text") << QByteArray(R"({"id":"7"})") << "int" << R"(Type error: "id" is a string, expected an integer)";
    QTest::newRow("integer written as real") << QByteArray(R"({"id":8.0})") << "int" << R"(Type error: "id" is a real, expected an integer)";
    QTest::newRow("text as number") << QByteArray(R"({"id":3})") << "string" << R"(Type error: "id" is an integer, expected a string)";
    QTest::newRow("boolean as text") << QByteArray(R"({"id":"true"})") << "bool" << R"(Type error: "id" is a string, expected a boolean)";
    QTest::newRow("array as object") << QByteArray(R"({"id":{}})") << "array" << R"(Type error: "id" is an object, expected an array)";
    QTest::newRow("optional text as number") << QByteArray(R"({"id":5})") << "optional" << R"(Type error: "id" is an integer, expected a string)";
}

void JsonTest::readRefusesOtherKinds()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, reader);
    QFETCH(QString, message);
    const JsonObject o = json::parse(document).as_object();
    try {
        // A row cannot carry a C++ type, so its reader name selects the instantiation. The
        // fallbacks play no part, since "id" is present and not null in every row.
        if (reader == QLatin1String("int"))
            json::read<qint64>(o, "id", 0);
        else if (reader == QLatin1String("string"))
            json::read<QString>(o, "id", QString());
        else if (reader == QLatin1String("bool"))
            json::read<bool>(o, "id", false);
        else if (reader == QLatin1String("array"))
            json::read<JsonArray>(o, "id", {});
        else
            json::read<std::optional<QString>>(o, "id", std::nullopt);
        // Reached only when read returned normally; QFAIL then leaves the function.
        QFAIL("no type error");
    } catch (const JsonTypeError &e) {
        QCOMPARE(e.text(), message);
    }
}

void JsonTest::textForm_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << QByteArray("8") << "8";
    QTest::newRow("whole real") << QByteArray("80.0") << "80.0";
    QTest::newRow("real") << QByteArray("80.5") << "80.5";
    // A real stays recognisable as one: without an exponent in the output it keeps a decimal
    // point, so 1e2 becomes 100.0 and not 100.
    QTest::newRow("exponent") << QByteArray("1e2") << "100.0";
    QTest::newRow("small real") << QByteArray("0.1") << "0.1";
    // A string on its own is printed bare; inside an array or object it is quoted and escaped, as
    // further rows show.
    QTest::newRow("string is its text") << QByteArray(R"("85.50")") << "85.50";
    QTest::newRow("null") << QByteArray("null") << "null";
    // Zero with an exponent past the range of double is zero (Boost.JSON
    // alone reads it as NaN); a number past the range is infinite.
    QTest::newRow("zero, huge exponent") << QByteArray("[0e400,0.0e51615,-0E+999]") << "[0.0,0.0,0.0]";
    QTest::newRow("zero inside an object") << QByteArray(R"({"percentage":0e400})") << R"({"percentage":0.0})";
    QTest::newRow("past the range") << QByteArray("[1e400,-1e400]") << "[Infinity,-Infinity]";
    // Strings and keys as JSON writes them: quotes, backslashes and control
    // characters escaped, everything else (non-ASCII, "/") as it is.
    QTest::newRow("strings escaped") << QByteArray(R"({"k\"ey":["a\"b\\c\n\t\b\f\r\u0001\u001f","é/€ 😀"]})")
                                     << QString::fromUtf8(R"({"k\"ey":["a\"b\\c\n\t\b\f\r\u0001\u001f","é/€ 😀"]})");
    // 86744073750009551615 is too large for an unsigned 64-bit integer, so it becomes a double,
    // and the output shows the nearest one. At 1e21 the form changes to an exponent.
    QTest::newRow("large whole real") << QByteArray("[1844674407375000.0,86744073750009551615,1e21]")
                                      << "[1844674407375000.0,86744073750009544704.0,1e+21]";
    // 18446744073709551615 is the largest unsigned 64-bit integer and stays exact. Negative zero
    // keeps its sign, and exponents get a sign and at least two digits.
    QTest::newRow("numbers in containers") << QByteArray("[-0.0,-3,18446744073709551615,1.5e300,-2.5e-7,123456789012345.0]")
                                           << "[-0.0,-3,18446744073709551615,1.5e+300,-2.5e-07,123456789012345.0]";
    QTest::newRow("object keeps order") << QByteArray(R"({"z":1,"a":[true,null,"x",2.0]})") << R"({"z":1,"a":[true,null,"x",2.0]})";
}

void JsonTest::textForm()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, text);
    const JsonValue value = json::parse(document);
    QCOMPARE(json::textForm(value), text);
    // The UTF-8 variant must give the prefix unchanged, followed by the same text, which ties the
    // two functions together for every row.
    QCOMPARE(json::textFormUtf8(value, "📡 Line: "), QByteArray("📡 Line: ") + text.toUtf8());
}

void JsonTest::parseRefusesText()
{
    QVERIFY_THROWS_EXCEPTION(JsonFormatError, json::parse(QByteArrayLiteral("<html>")));
    // Empty input is a format error and not null, so a caller that allows an empty document must
    // check for it before parsing.
    QVERIFY_THROWS_EXCEPTION(JsonFormatError, json::parse(QByteArrayLiteral("")));
}

QTEST_GUILESS_MAIN(JsonTest)
#include "test_json.moc"
