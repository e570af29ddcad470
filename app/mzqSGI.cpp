// Start-up: one main window, the event loop until it closes. Memory still allocated at exit is
// reported by the sanitizer builds and valgrind runs of the test suite.
#include <QApplication>

#include <clocale>

#include "unitCore.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // The user's regional formats for the model's log lines; numbers keep the C form.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");

    TfrmCore frmCore(QApplication::arguments().mid(1));
    frmCore.show();
    return application.exec();
}
