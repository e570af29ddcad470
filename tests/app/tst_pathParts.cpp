// Splitting a path into folder and file name with each platform's separators.
#include <QDir>
#include <QTest>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "ansiCodePage.h"
#include "pathParts.h"
#include "platformPaths.h"

using namespace mzqapp;

// Checks the helpers that split a path, complete it to an absolute one, expand environment
// variables and decode 8-bit text. Qt Test runs the private slots; a slot with a twin ending in
// _data runs once per row of the table that twin fills. The body fetches columns by name, so names
// and types must agree in both. No row relies on an earlier one: the expansion test sets up its
// own environment variables each time.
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
        // A set of two characters, not a sequence: the split falls after the last occurrence of
        // either one. "C:\x/y.Q" therefore splits after index 2, and the slash stays in the file
        // name.
        const QString windows = QStringLiteral("\\:");
        QTest::newRow("unix absolute") << unix << "/home/ada/Saves/A.QuorvaleSavedGame" << "/home/ada/Saves/"
                                       << "A.QuorvaleSavedGame";
        QTest::newRow("unix root") << unix << "/A.QuorvaleSavedGame" << "/" << "A.QuorvaleSavedGame";
        QTest::newRow("unix keeps backslash and colon") << unix << "/x/a\\b:c.Q" << "/x/" << "a\\b:c.Q";
        QTest::newRow("unix no folder") << unix << "A.Q" << "" << "A.Q";
        QTest::newRow("windows backslash") << windows << "C:\\Games\\A.Q" << "C:\\Games\\" << "A.Q";
        // The colon stays with the folder and no backslash is added, since "D:" and "D:\" are
        // different places on Windows.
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
        // Nothing may be lost or added at the cut: "D:" and "A.Q" must join to "D:A.Q" again.
        QCOMPARE(folderPart(path, separators) + fileNamePart(path, separators), path);
    }

    void trailingSeparator()
    {
        QCOMPARE(withTrailingSeparator(QStringLiteral("/a/"), u'/'), QStringLiteral("/a/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("/a"), u'/'), QStringLiteral("/a/"));
        // Only the separator passed in counts as already present, so the colon does not stop a
        // backslash from being added.
        QCOMPARE(withTrailingSeparator(QStringLiteral("D:"), u'\\'), QStringLiteral("D:\\"));
    }

    void relativePathsResolveAgainstWorkingFolder()
    {
        // The expected side is converted too, so that the comparison also holds where the native
        // separator is a backslash.
        QCOMPARE(absolutePath(QStringLiteral("/abs/x.Q")), QDir::toNativeSeparators(QStringLiteral("/abs/x.Q")));
        QCOMPARE(absolutePath(QStringLiteral("x.Q")), QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/x.Q")));
        // An empty path stays empty and does not turn into the working folder.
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
        // The percent sign that ends the unset name is used up and cannot open the next one, so
        // the set variable after it stays unexpanded.
        QTest::newRow("not set, then set") << "%MZQ_TEST_UNSET%MZQ_TEST_PROFILE%"
                                           << "%MZQ_TEST_UNSET%MZQ_TEST_PROFILE%";
        QTest::newRow("nothing to expand") << "plain" << "plain";
    }

    void environmentTextExpands()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        qputenv("MZQ_TEST_PROFILE", "C:\\Users\\Ada");
        // Clears a value the process may have inherited, which would break the rows that expect
        // the name to stay.
        qunsetenv("MZQ_TEST_UNSET");
        QCOMPARE(mzqplatform::expandEnvironmentText(text), expected);
    }

    // A game's 8-bit texts in the code page the system shows them in: Windows-1252 off Windows
    // and on a Western Windows, the system's own elsewhere (CI runs this under Wine once more with
    // a Russian locale, MZQ_EXPECT_ACP=1251).
    void ansiTextAsTheSystemShowsIt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("western");
        QTest::addColumn<QString>("cyrillic");
        QTest::newRow("ASCII") << QByteArray("Iron Duke") << "Iron Duke" << "Iron Duke";
        QTest::newRow("0xE9") << QByteArray("Caf\xE9") << QString::fromUtf8("Caf\u00E9") << QString::fromUtf8("Caf\u0439");
        // Tells Windows-1252 from Latin-1, where this byte is a control character and not the euro
        // sign.
        QTest::newRow("0x80") << QByteArray("\x80") << QString::fromUtf8("\u20AC") << QString::fromUtf8("\u0402");
        QTest::newRow("0xC0 0xFF") << QByteArray("\xC0\xFF") << QString::fromUtf8("\u00C0\u00FF")
                                   << QString::fromUtf8("\u0410\u044F");
        QTest::newRow("empty") << QByteArray() << QString() << QString();
    }

    void ansiTextAsTheSystemShowsIt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, western);
        QFETCH(QString, cyrillic);
        QString expected = western;
#ifdef Q_OS_WIN
        const unsigned codePage = ::GetACP();
        // Comes before the skip, so a run meant for a certain code page fails when it gets
        // another, instead of being skipped or passing on the Western column.
        if (qEnvironmentVariableIsSet("MZQ_EXPECT_ACP"))
            QCOMPARE(codePage, qEnvironmentVariable("MZQ_EXPECT_ACP").toUInt());
        if (codePage != 1252 && codePage != 1251)
            QSKIP("a code page this table does not know");
        if (codePage == 1251)
            expected = cyrillic;
#else
        Q_UNUSED(cyrillic);
#endif
        QCOMPARE(mzqplatform::ansiText(bytes.toStdString()), expected);
    }
};

// Needs no display, as this main creates only a core application.
QTEST_GUILESS_MAIN(TestPathParts)
#include "tst_pathParts.moc"
