// Start-up: one main window, the event loop until it closes. Memory still allocated at exit is
// reported by the sanitizer builds and valgrind runs of the test suite.
#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "unitCore.h"
#include "libraryWindows.h"
#include "unitEditor.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifndef MZQ_VERSION
#define MZQ_VERSION "0"
#endif

namespace {

#ifdef Q_OS_WIN
// A window program starts without a console: unless its output was sent to a file or a pipe, the
// answer goes to the console of the command prompt it was started from, if any.
void writeToStartingConsole()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}
#endif

// --help and --version are answered before any window or display is needed.
bool answeredFromCommandLine(int argc, char** argv)
{
    if (argc < 2)
        return false;
#ifdef Q_OS_WIN
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "--version") == 0)
        writeToStartingConsole();
#endif
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("mzqSGI %s - shows the scenario, map size, difficulty, players and timeline of a Quorvale\n"
                    "saved game, with the other saved games of its folder one click away.\n\n"
                    "Usage: mzqSGI [SAVED-GAME]\n"
                    "       mzqSGI --edit SAVED-GAME\n"
                    "       mzqSGI --compare A B\n"
                    "  Opens SAVED-GAME (*.QuorvaleSavedGame, plain or gzip) at start; without it, click the\n"
                    "  banner to choose one, or drop one on the window.\n"
                    "  --edit opens SAVED-GAME in the game editor: timeline, cash and map layers, saved safely.\n"
                    "  --compare shows two saved games side by side with their differences.\n\n"
                    "Example: mzqSGI \"examples/Northern Plains.QuorvaleSavedGame\"\n",
                    MZQ_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("mzqSGI %s\n", MZQ_VERSION);
        return true;
    }
    return false;
}

// While the application reaches for the display, the toolkit's messages are held back: when it
// cannot reach one, a single line says so instead of the toolkit's abort text.
std::vector<std::pair<QtMsgType, QString>> heldMessages;

void startupMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fputs("mzqSGI: cannot open a window: no display could be reached (is DISPLAY or WAYLAND_DISPLAY "
                   "set?)\n",
                   stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages.emplace_back(type, message);
}

}  // namespace

int main(int argc, char** argv)
{
    if (answeredFromCommandLine(argc, argv))
        return 0;
    const QtMessageHandler toolkitHandler = qInstallMessageHandler(startupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    for (const auto& [type, message] : std::exchange(heldMessages, {}))
        qt_message_output(type, QMessageLogContext(), message);
    // The user's regional formats for the model's log lines; numbers keep the C form.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");

    const QStringList arguments = QApplication::arguments().mid(1);
    if (!arguments.isEmpty() && arguments.constFirst() == QStringLiteral("--compare")) {
        if (arguments.size() != 3) {
            std::fprintf(stderr, "mzqSGI: --compare needs two saved games: mzqSGI --compare A B\n");
            return 2;
        }
        mzqlib::openComparison(arguments.at(1), arguments.at(2));
        return application.exec();
    }
    if (!arguments.isEmpty() && arguments.constFirst() == QStringLiteral("--edit")) {
        QString problem;
        if (!TfrmEditor::openFromCommandLine(arguments, &problem)) {
            std::fprintf(stderr, "mzqSGI: %s\n", qPrintable(problem));
            return 2;
        }
        return application.exec();
    }
    TfrmCore frmCore(arguments);
    frmCore.restoreRememberedView();
    frmCore.show();
    return application.exec();
}
