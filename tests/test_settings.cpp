/*
 * Checks the rule that decides which base addresses the application may use, and puts the settings
 * built into the program through the same rule. A table pairs addresses with a word that the
 * refusal has to contain; an empty word means that the address is accepted.
 */
#include "config/settings.h"

#include <QtTest>

using namespace qorvan;

class SettingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void baseUrl_data();
    void baseUrl();
    void buildDefaultsAreUsable();
};

void SettingsTest::baseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("problem"); // a word of the refusal, or empty when accepted

    QTest::newRow("https") << "https://school.example/api/" << "";
    QTest::newRow("https with port and prefix") << "https://school.example:8443/v2/api/" << "";
    QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8000/api/" << "";
    QTest::newRow("http on localhost") << "http://localhost:8000/api/" << "";
    QTest::newRow("http on ::1") << "http://[::1]:8000/api/" << "";
    // Plain http passes for the loopback hosts above, but not here, and a private LAN address
    // counts as elsewhere too.
    QTest::newRow("http elsewhere") << "http://school.example/api/" << "https";
    QTest::newRow("http on a LAN address") << "http://192.168.1.5/api/" << "https";
    QTest::newRow("no /api/ ending") << "https://school.example/" << "/api/";
    QTest::newRow("no trailing slash") << "https://school.example/api" << "/api/";
    QTest::newRow("ftp") << "ftp://school.example/api/" << "https";
    // QUrl reads this as a relative path without scheme or host, so QUrl::isValid() alone would
    // accept it.
    QTest::newRow("not a URL") << "school" << "valid";
    QTest::newRow("query") << "https://school.example/api/?x=1" << "query";
}

void SettingsTest::baseUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, problem);
    const auto result = AppSettings::baseUrlProblem(QUrl(url));
    if (problem.isEmpty()) {
        QVERIFY2(!result, qPrintable(result.value_or(QString())));
    } else {
        QVERIFY(result);
        QVERIFY2(result->contains(problem), qPrintable(*result));
    }
}

void SettingsTest::buildDefaultsAreUsable()
{
    const AppSettings settings = AppSettings::fromBuild();
    QVERIFY(!AppSettings::baseUrlProblem(settings.baseUrl));
    // Checked apart from the rule, which would also let plain http through on a loopback host.
    QVERIFY(settings.baseUrl.scheme() == QLatin1String("https"));
    QVERIFY(!settings.whatsAppNumber.isEmpty() && !settings.ecoCashNumber.isEmpty());
    QVERIFY(!settings.makerWebsite.isEmpty() && !settings.makerDescription.isEmpty());
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"
