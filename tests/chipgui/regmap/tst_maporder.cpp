/*
 * Checks that orderedMapNames puts QZ7324v2 first and NumSelQZ7324 second, followed by any other
 * names (here Aux before Zed). This holds whether the names are written out by hand or come as a
 * QMap's keys.
 */
#include "maporder.h"

#include <QMap>
#include <QtTest>

class tst_maporder : public QObject
{
    Q_OBJECT
private slots:
    void fixedOrderNotAlphabetical_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both") << QStringList{"NumSelQZ7324", "QZ7324v2"}
                              << QStringList{"QZ7324v2", "NumSelQZ7324"};
        QTest::newRow("others follow") << QStringList{"Aux", "NumSelQZ7324", "QZ7324v2", "Zed"}
                                       << QStringList{"QZ7324v2", "NumSelQZ7324", "Aux", "Zed"};
        // Only the names given come back: a missing name leaves no gap and adds no entry.
        QTest::newRow("one missing") << QStringList{"NumSelQZ7324"} << QStringList{"NumSelQZ7324"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }
    void fixedOrderNotAlphabetical()
    {
        QFETCH(QStringList, names);
        QTEST(orderedMapNames(names), "expected");
    }

    // A table keyed by map name hands its names over alphabetically; the walk is ours.
    void walksAQMapInMapOrder()
    {
        // The keys arrive as Aux, NumSelQZ7324, QZ7324v2, Zed. The bit counts play no part; only
        // the names reach orderedMapNames.
        QMap<QString, int> bitCounts{{"Zed", 8}, {"QZ7324v2", 1024}, {"Aux", 8}, {"NumSelQZ7324", 64}};
        QCOMPARE(orderedMapNames(bitCounts.keys()), (QStringList{"QZ7324v2", "NumSelQZ7324", "Aux", "Zed"}));
    }
};

QTEST_GUILESS_MAIN(tst_maporder)
#include "tst_maporder.moc"
