// The recent files of two instances of the application that share one
// settings file: each keeps the files the other opened and removed.

#include <QSettings>
#include <QtTest>
#include <latch>
#include <memory>
#include <thread>

#include "app/RecentFileList.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

QSettings::Format Format() { return QSettings::IniFormat; }

void Store(const QString& file, const QStringList& entries) {
    QSettings settings(file, Format());
    settings.beginGroup("Recent File List");
    for (int i = 0; i < entries.size(); ++i)
        settings.setValue(QString("File%1").arg(i + 1), entries[i]);
    settings.endGroup();
}

QStringList Stored(const QString& file) {
    CRecentFileList list(4);
    QSettings settings(file, Format());
    list.Load(settings);
    return list.Entries();
}

}  // namespace

class RecentFileListTest : public QObject {
    Q_OBJECT

private slots:
    // Two lists load the same stored list, then change and save it in turn
    // as two instances do. A step is "A+x" (A opens x), "A-x" (A finds x
    // gone) or "A!" (A saves); every step is done on a QSettings of its own.
    void twoInstancesKeepEachOthersFiles_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both open a file")
            << QStringList{"s1"} << QStringList{"A+a", "A!", "B+b", "B!"}
            << QStringList{"b", "a", "s1"};
        QTest::newRow("the list stays at four, the newest first")
            << QStringList{"s1", "s2", "s3", "s4"} << QStringList{"A+a", "A!", "B+b", "B!"}
            << QStringList{"b", "a", "s1", "s2"};
        QTest::newRow("a file both open is listed once")
            << QStringList{"s1", "s2"} << QStringList{"A+a", "A!", "B+a", "B!"}
            << QStringList{"a", "s1", "s2"};
        QTest::newRow("an older file opened again moves up")
            << QStringList{"s1", "s2", "s3"} << QStringList{"A+a", "A!", "B+s3", "B!"}
            << QStringList{"s3", "a", "s1", "s2"};
        // The other list still holds the removed file: it does not come back.
        QTest::newRow("a file one finds gone stays gone")
            << QStringList{"s1", "s2"} << QStringList{"A-s1", "A!", "B+b", "B!"}
            << QStringList{"b", "s2"};
        QTest::newRow("changes kept for one save, in their order")
            << QStringList{"s1"} << QStringList{"A+a1", "A+a2", "B+b", "B!", "A-s1", "A!"}
            << QStringList{"a2", "a1", "b"};
        QTest::newRow("saves that cross")
            << QStringList{} << QStringList{"A+a", "B+b", "A!", "B+c", "A+d", "B!", "A!"}
            << QStringList{"d", "c", "b", "a"};
    }
    void twoInstancesKeepEachOthersFiles() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        CTempDir dir;
        const QString file = QString::fromStdString(dir / "Ornavue.conf");
        Store(file, stored);
        CRecentFileList a(4);
        CRecentFileList b(4);
        {
            QSettings settings(file, Format());
            a.Load(settings);
            b.Load(settings);
        }
        for (const QString& step : steps) {
            CRecentFileList& list = step[0] == 'A' ? a : b;
            const QString path = step.mid(2);
            if (step[1] == '+') {
                list.Add(path);
            } else if (step[1] == '-') {
                list.Remove(path);
            } else {
                QSettings settings(file, Format());
                list.Save(settings);
                // The list shows what is stored now, with the other's files.
                QCOMPARE(list.Entries(), Stored(file));
            }
        }
        QCOMPARE(Stored(file), expected);
    }

    // Two instances that save at the same moment: the one that reads the
    // stored list while the other writes it would lose the other's file.
    // Each round two lists open two files each at once; all four stay.
    void savesAtOnceKeepEveryFile() {
        CTempDir dir;
        const QString file = QString::fromStdString(dir / "Ornavue.conf");
        for (int round = 0; round < 30; ++round) {
            Store(file, {});
            std::latch start(2);
            auto run = [&](const QString& name) {
                CRecentFileList list(4);
                QSettings settings(file, Format());
                list.Load(settings);
                start.arrive_and_wait();
                for (const QString& path : {name + "1", name + "2"}) {
                    list.Add(path);
                    list.Save(settings);
                }
            };
            std::thread other(run, QString("b"));
            run("a");
            other.join();
            QStringList stored = Stored(file);
            stored.sort();
            QCOMPARE(stored, QStringList({"a1", "a2", "b1", "b2"}));
        }
    }
};

QTEST_MAIN(RecentFileListTest)
#include "RecentFileListTest.moc"
