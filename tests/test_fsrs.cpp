// The FSRS-5 scheduler against values computed outside this code: the
// reference table written by an independent implementation (ts-fsrs, see
// tests/data/fsrs/make_reference_table.mjs), and a few rows worked by hand
// from the published formulas.
#include "models/fsrs.h"

#include <QFile>
#include <QTest>

#include <cmath>

using namespace qorvan::fsrs;

struct Step
{
    int elapsed;
    int grade;
    double stability;
    double difficulty;
    int interval;
};
Q_DECLARE_METATYPE(Step)

namespace {

QString referencePath()
{
    return qEnvironmentVariable("QORVAN_SOURCE_DIR") + QStringLiteral("/tests/data/fsrs/fsrs5_reference.csv");
}

// The reference rows, grouped by sequence, in order.
QList<QPair<QString, QList<Step>>> referenceSequences()
{
    QFile file(referencePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QPair<QString, QList<Step>>> sequences;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(','));
        if (f.size() != 7)
            continue;
        if (sequences.isEmpty() || sequences.last().first != f[0])
            sequences.append({f[0], {}});
        sequences.last().second.append(Step{f[2].toInt(), f[3].toInt(), f[4].toDouble(), f[5].toDouble(), f[6].toInt()});
    }
    return sequences;
}

bool near(double actual, double expected)
{
    // The reference rounds its intermediate values to 8 decimals.
    return std::abs(actual - expected) <= 1e-6 * std::max(1.0, std::abs(expected));
}

} // namespace

class TestFsrs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void referenceTable_data();
    void referenceTable();
    void handWorked_data();
    void handWorked();
    void retrievabilityAtStabilityIsTheRetention();
    void intervals_data();
    void intervals();
    void outOfRangeInput();
};

void TestFsrs::referenceTable_data()
{
    QTest::addColumn<QList<Step>>("steps");
    const auto sequences = referenceSequences();
    QVERIFY2(sequences.size() >= 10, qPrintable(QStringLiteral("reference table not read: ") + referencePath()));
    for (const auto &[name, steps] : sequences)
        QTest::newRow(qPrintable(name)) << steps;
}

void TestFsrs::referenceTable()
{
    QFETCH(QList<Step>, steps);
    MemoryState state;
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        state = nextState(state, step.elapsed, Grade(step.grade));
        const QByteArray where = "step " + QByteArray::number(i) + ": S " + QByteArray::number(state.stability, 'f', 8) + " D "
                                 + QByteArray::number(state.difficulty, 'f', 8);
        QVERIFY2(near(state.stability, step.stability), where.constData());
        QVERIFY2(near(state.difficulty, step.difficulty), where.constData());
        QCOMPARE(nextIntervalDays(state.stability), step.interval);
    }
}

// Worked by hand from the published FSRS-5 formulas, weights w0..w18 =
// 0.40255 1.18385 3.173 15.69105 7.1949 0.5345 1.4604 0.0046 1.54575 0.1192
// 1.01925 1.9395 0.11 0.29605 2.2698 0.2315 2.9898 0.51655 0.6621:
//  - first Good: S0 = w2 = 3.173; D0(3) = w4 − e^(2·w5) + 1 = 8.1949 − e^1.069
//    = 8.1949 − 2.91247 = 5.28243.
//  - first Again: S0 = w0 = 0.40255; D0(1) = w4 − e^0 + 1 = 7.1949.
//  - Good after 3 days from the first Good: R = (1 + 19/81 · 3/3.173)^−0.5
//    = 1.22178^−0.5 = 0.90470; S' = S·(1 + e^w8 · (11 − D) · S^−w9 ·
//    (e^(w10·(1 − R)) − 1)) = 3.173 · (1 + 4.69160 · 5.71757 · 0.87141 ·
//    0.10201) = 3.173 · 3.38451 = 10.7390; D' = w7·D0(4) + (1 − w7)·D (ΔD = 0
//    for Good) = 0.0046·3.22450 + 0.9954·5.28243 = 5.27297.
//  - Again on the same day after a first Again: S' = S·e^(w17·(1 − 3 + w18))
//    = 0.40255 · e^(0.51655·(−1.3379)) = 0.40255 · 0.50104 = 0.20169;
//    D: ΔD = 2·w6 = 2.9208, D + ΔD·(10 − D)/9 = 7.1949 + 0.91033 = 8.10523,
//    reverted: 0.0046·3.22450 + 0.9954·8.10523 = 8.08280.
void TestFsrs::handWorked_data()
{
    QTest::addColumn<QList<int>>("grades");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<double>("stability");
    QTest::addColumn<double>("difficulty");
    QTest::newRow("first Good") << QList<int>{3} << QList<int>{0} << 3.173 << 5.28243;
    QTest::newRow("first Again") << QList<int>{1} << QList<int>{0} << 0.40255 << 7.1949;
    QTest::newRow("Good after 3 days") << QList<int>{3, 3} << QList<int>{0, 3} << 10.7390 << 5.27297;
    QTest::newRow("Again twice in a day") << QList<int>{1, 1} << QList<int>{0, 0} << 0.20169 << 8.08280;
}

void TestFsrs::handWorked()
{
    QFETCH(QList<int>, grades);
    QFETCH(QList<int>, days);
    QFETCH(double, stability);
    QFETCH(double, difficulty);
    MemoryState state;
    for (int i = 0; i < grades.size(); ++i)
        state = nextState(state, days[i], Grade(grades[i]));
    // Five significant figures by hand.
    QVERIFY2(std::abs(state.stability - stability) < 5e-4 * stability, qPrintable(QString::number(state.stability, 'f', 6)));
    QVERIFY2(std::abs(state.difficulty - difficulty) < 5e-5 * difficulty, qPrintable(QString::number(state.difficulty, 'f', 6)));
}

void TestFsrs::retrievabilityAtStabilityIsTheRetention()
{
    for (double s : {0.5, 3.173, 42.0, 900.0})
        QVERIFY(std::abs(retrievability(s, s) - kDesiredRetention) < 1e-12);
    QCOMPARE(retrievability(0, 3.0), 1.0);
    QVERIFY(retrievability(30, 3.0) < retrievability(3, 3.0));
}

void TestFsrs::intervals_data()
{
    QTest::addColumn<double>("stability");
    QTest::addColumn<double>("retention");
    QTest::addColumn<int>("days");
    // I(r, S) = S/F · (r^(1/decay) − 1): S itself at 0.9; at 0.8,
    // (1/0.64 − 1)·81/19 = 2.39638 S.
    QTest::newRow("tiny stability is a day") << 0.2 << 0.9 << 1;
    QTest::newRow("3.173 at 0.9") << 3.173 << 0.9 << 3;
    QTest::newRow("10.5 rounds up") << 10.5 << 0.9 << 11;
    QTest::newRow("10 at 0.8") << 10.0 << 0.8 << 24;
    QTest::newRow("capped") << 1e9 << 0.9 << kMaxIntervalDays;
    QTest::newRow("no stability") << 0.0 << 0.9 << 1;
    QTest::newRow("NaN stability") << std::nan("") << 0.9 << 1;
}

void TestFsrs::intervals()
{
    QFETCH(double, stability);
    QFETCH(double, retention);
    QFETCH(int, days);
    QCOMPARE(nextIntervalDays(stability, retention), days);
}

void TestFsrs::outOfRangeInput()
{
    // A negative gap (a clock set back) counts as the same day.
    const MemoryState first = nextState({}, 0, Grade::Good);
    const MemoryState back = nextState(first, -5, Grade::Good);
    const MemoryState same = nextState(first, 0, Grade::Good);
    QCOMPARE(back.stability, same.stability);
    // A damaged state is held to the model's ranges, never NaN.
    const MemoryState odd = nextState(MemoryState{-3, 40}, 10, Grade::Again);
    QVERIFY(std::isfinite(odd.stability) && odd.stability >= kMinStability);
    QVERIFY(odd.difficulty >= 1 && odd.difficulty <= 10);
}

QTEST_GUILESS_MAIN(TestFsrs)
#include "test_fsrs.moc"
