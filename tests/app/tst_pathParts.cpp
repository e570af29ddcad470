// Splitting a path into folder and file name with each platform's separators.
#include <QDir>
#include <QTest>

#include "pathParts.h"
#include "platformPaths.h"

using namespace mzqapp;

class TestPathParts : public QObject {
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fileName");
        const QString unix = QStringLiteral("/");
        const QString windows = QStringLiteral("\\:");
        QTest::newRow("unix absolute") << unix << "/home/ada/Saves/A.QuorvaleSavedGame" << "/home/ada/Saves/"
                                       << "A.QuorvaleSavedGame";
        QTest::newRow("unix root") << unix << "/A.QuorvaleSavedGame" << "/" << "A.QuorvaleSavedGame";
        QTest::newRow("unix keeps backslash and colon") << unix << "/x/a\\b:c.Q" << "/x/" << "a\\b:c.Q";
        QTest::newRow("unix no folder") << unix << "A.Q" << "" << "A.Q";
        QTest::newRow("windows backslash") << windows << "C:\\Games\\A.Q" << "C:\\Games\\" << "A.Q";
        QTest::newRow("windows drive only") << windows << "D:A.Q" << "D:" << "A.Q";
        QTest::newRow("windows keeps slash") << windows << "C:\\x/y.Q" << "C:\\" << "x/y.Q";
    }

    void split()
    {
        QFETCH(QString, separators);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, fileName);
        QCOMPARE(folderPart(path, separators), folder);
        QCOMPARE(fileNamePart(path, separators), fileName);
        QCOMPARE(folderPart(path, separators) + fileNamePart(path, separators), path);
    }

    void trailingSeparator()
    {
        QCOMPARE(withTrailingSeparator(QStringLiteral("/a/"), u'/'), QStringLiteral("/a/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("/a"), u'/'), QStringLiteral("/a/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("D:"), u'\\'), QStringLiteral("D:\\"));
    }

    void relativePathsResolveAgainstWorkingFolder()
    {
        QCOMPARE(absolutePath(QStringLiteral("/abs/x.Q")), QDir::toNativeSeparators(QStringLiteral("/abs/x.Q")));
        QCOMPARE(absolutePath(QStringLiteral("x.Q")), QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/x.Q")));
        QCOMPARE(absolutePath(QString()), QString());
    }

    // The saves folder's %USERPROFILE% is expanded as the system's shell expands it.
    void environmentTextExpands_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a variable") << "%MZQ_TEST_PROFILE%\\Saves" << "C:\\Users\\Ada\\Saves";
        QTest::newRow("twice, side by side") << "%MZQ_TEST_PROFILE%%MZQ_TEST_PROFILE%"
                                             << "C:\\Users\\AdaC:\\Users\\Ada";
        QTest::newRow("not set: stays") << "%MZQ_TEST_UNSET%\\x" << "%MZQ_TEST_UNSET%\\x";
        QTest::newRow("a lone percent") << "100% sure" << "100% sure";
        QTest::newRow("not set, then set") << "%MZQ_TEST_UNSET%MZQ_TEST_PROFILE%"
                                           << "%MZQ_TEST_UNSET%MZQ_TEST_PROFILE%";
        QTest::newRow("nothing to expand") << "plain" << "plain";
    }

    void environmentTextExpands()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        qputenv("MZQ_TEST_PROFILE", "C:\\Users\\Ada");
        qunsetenv("MZQ_TEST_UNSET");
        QCOMPARE(mzqplatform::expandEnvironmentText(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestPathParts)
#include "tst_pathParts.moc"
