// The map panel: its layout, its menu, clipboard commands, posted messages and the background
// filter.
#include <QtTest>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "layerPicture.h"
#include "unitPnlMap.h"
#include "userInput.h"
#include "winMessages.h"

using namespace mzqplatform;

namespace {

// Equality over all four fields lets QCOMPARE match a whole std::vector of these at once, so one
// comparison checks which receivers got a message, in what order and with which parameters.
struct Posted {
    QString receiver;
    MessageId msg;
    WParam wParam;
    LParam lParam;
    bool operator==(const Posted& o) const
    {
        return receiver == o.receiver && msg == o.msg && wParam == o.wParam && lParam == o.lParam;
    }
};

// A form that notes every window message it receives.
class RecordingForm : public QWidget {
public:
    // The log is held by reference and shared by several forms, so it must outlive them.
    // Registration happens here, which makes construction order the registration order that
    // broadcastOf expects.
    RecordingForm(const QString& name, std::vector<Posted>& log) : Fname(name), Flog(log)
    {
        setObjectName(name);
        registerForm(this);
    }

protected:
    // A window message ends here and does not reach QWidget::event. Because the forms append to
    // one shared vector, the entries stand in delivery order across all of them.
    bool event(QEvent* e) override
    {
        if (e->type() == TWinMessageEvent::eventType()) {
            const auto& m = static_cast<const TWinMessageEvent&>(*e);
            Flog.push_back({Fname, m.msg, m.wParam, m.lParam});
            return true;
        }
        return QWidget::event(e);
    }

private:
    QString Fname;
    std::vector<Posted>& Flog;
};

// The positions matter as well as the texts: runMenuItem picks by index, so 0 copies, 1 copies and
// launches the editor, 2 pastes and 3 reverts.
const QStringList kMenuCaptions = {"&Copy To Clipboard", "Copy To Clipboard and Launch &Editor",
                                   "&Paste From Clipboard", "&Revert to Original"};

// The seed changes both the palette's blue and the indices, so pictures with different seeds
// differ. With w = 8 and seed = 7, pixel (7, 3) holds 7 + 3 * 8 + 7 = 38, and colour 38 is red 38,
// green 217 and blue 266 & 0xFF = 10.
QImage indexedPicture(int w, int h, int seed)
{
    QImage picture(w, h, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours << qRgb(i, 255 - i, (i * seed) & 0xFF);
    picture.setColorTable(colours);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, uint((x + y * w + seed) & 0xFF));
    return picture;
}

}  // namespace

class PnlMapTest : public QObject {
    Q_OBJECT

private:
    std::vector<Posted> log;
    // These own the forms, and through Qt's parent links form2 also owns the widgets behind the
    // raw pointers below. Those pointers dangle once cleanup resets form2, until the next init
    // assigns them again.
    std::unique_ptr<RecordingForm> form1, form2, form3;
    QWidget* grandparent = nullptr;
    QWidget* elsewhere = nullptr;  // another control of form2 that can hold the focus
    TpnlMap* pnl = nullptr;
    std::vector<Posted> panelMessages;  // what reached the panel's own window procedure
    // Read by the wrapper that init installs, just before the panel's own procedure runs. It is
    // not reset between tests, so it means something only after panelMessages shows that a message
    // arrived.
    int openDCsWhileHandled = -1;
    QList<QPair<QString, QString>> questions;
    int answer = kIdYes;

    // Opens the popup menu on control the way a right click does and runs item index.
    void runMenuItem(QWidget* control, int index)
    {
        // The event is sent, not posted, so the popup is already open when sendEvent returns.
        // Triggering the action runs its handler at once, but whatever that handler posts stays
        // queued until settle.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(control, &click);
        QVERIFY(pnl->popup->isVisible());
        pnl->popup->actions().at(index)->trigger();
        pnl->popup->close();
    }
    std::vector<Posted> broadcastOf(MessageId msg) const
    {
        return {{"form1", msg, 0, 0}, {"form2", msg, 0, 0}, {"form3", msg, 0, 0}};
    }
    void settle()
    {
        // The second pass gives events queued by handlers during the first one a chance to be
        // delivered before a test looks at the logs.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        log.clear();
        panelMessages.clear();
        questions.clear();
        answer = kIdYes;
        // Three forms; the panel sits in the second, two levels below it: form2 > grandparent > host > panel.
        form1 = std::make_unique<RecordingForm>("form1", log);
        form2 = std::make_unique<RecordingForm>("form2", log);
        form3 = std::make_unique<RecordingForm>("form3", log);
        grandparent = new QWidget(form2.get());
        grandparent->setFocusPolicy(Qt::StrongFocus);
        elsewhere = new QWidget(form2.get());
        elsewhere->setFocusPolicy(Qt::StrongFocus);
        auto* host = new QWidget(grandparent);
        pnl = new TpnlMap(host);
        pnl->resize(64, 92);
        form2->resize(200, 200);
        form2->show();
        QVERIFY(QTest::qWaitForWindowExposed(form2.get()));
        // The original procedure is copied before it is replaced, and the lambda keeps that copy.
        // Calling pnl->orgWndProc inside the lambda instead would make it call itself without end.
        const TpnlMap::TWndMethod original = pnl->orgWndProc;
        pnl->orgWndProc = [this, original](TWinMessageEvent& m) {
            // Recording comes before the call to the original, so the count of open device
            // contexts is taken while the message is still being handled.
            panelMessages.push_back({"panel", m.msg, m.wParam, m.lParam});
            openDCsWhileHandled = openDCCount();
            original(m);
        };
        // Answers the panel's questions without a real dialog, which would block the run. It reads
        // answer at the time of the question, so a test may change the reply after init.
        setMessageBoxHook([this](QWidget*, const QString& text, const QString& caption) {
            questions.append({text, caption});
            return answer;
        });
        // The resize path depends on the left button, so a fixed answer keeps the real mouse out
        // of the results.
        setLeftButtonProbe([] { return false; });
        QGuiApplication::clipboard()->clear();
        // Showing and resizing the form can queue messages. They are delivered first and the logs
        // emptied afterwards, so each test starts with only its own traffic.
        settle();
        log.clear();
        panelMessages.clear();
    }
    void cleanup()
    {
        // The message box hook captures this fixture, so it is taken out after each test.
        // Resetting form2 then deletes the panel along with its other children.
        setMessageBoxHook({});
        setLeftButtonProbe({});
        form1.reset();
        form2.reset();
        form3.reset();
    }

    void constructionState()
    {
        // A panel without a parent, untouched by init, so the values checked are those the
        // constructor leaves.
        TpnlMap fresh;
        QCOMPARE(fresh.modified(), false);
        QCOMPARE(fresh.number(), 0);
        QVERIFY(fresh.imgMap->picture().isNull());
        QVERIFY(fresh.orgMap.isNull());
        QCOMPARE(fresh.pnlMapDesc->text(), QString());
        QCOMPARE(fresh.frameShape(), QFrame::NoFrame);
        QCOMPARE(fresh.margins(), QMargins(4, 4, 4, 4));
        QVERIFY(fresh.alignWithMargins());
        QCOMPARE(fresh.pnlMapDesc->height(), 28);
        QVERIFY(fresh.pnlMapDesc->autoFillBackground());
        QCOMPARE(fresh.pnlMapDesc->palette().color(QPalette::Window), fresh.palette().color(QPalette::Button));
        QCOMPARE(fresh.imgMap->popupMenu(), fresh.popup);
    }

    // The picture fills the panel above the 28-pixel strip; a picture is stretched keeping its aspect.
    void layoutAndScaling()
    {
        // A height of 128 less the 28-pixel strip leaves a square of 100 for the picture. A 50 x
        // 25 picture is then scaled by min(100/50, 100/25) = 2 to 100 x 50, and a 10 x 20 one by
        // min(10, 5) = 5 to 50 x 100. Both stay at the top left corner and are not centred.
        pnl->resize(100, 128);
        settle();
        QCOMPARE(pnl->imgMap->geometry(), QRect(0, 0, 100, 100));
        QCOMPARE(pnl->pnlMapDesc->geometry(), QRect(0, 100, 100, 28));
        pnl->imgMap->setPicture(indexedPicture(50, 25, 1));
        QCOMPARE(pnl->imgMap->pictureRect(), QRect(0, 0, 100, 50));
        pnl->imgMap->setPicture(indexedPicture(10, 20, 1));
        QCOMPARE(pnl->imgMap->pictureRect(), QRect(0, 0, 50, 100));
    }

    void menuItemsInOrder()
    {
        QStringList captions;
        for (QAction* a : pnl->popup->actions())
            captions << a->text();
        QCOMPARE(captions, kMenuCaptions);

        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), pnl->imgMap->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(pnl->imgMap, &click);
        QVERIFY(pnl->popup->isVisible());
        // The popup remembers the control it was opened on, and the menu items act according to
        // that control.
        QCOMPARE(pnl->popup->popupComponent.data(), pnl->imgMap);
        pnl->popup->close();
    }

    void rightClickElsewhereOpensNothing_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("caption strip") << "strip";
        QTest::newRow("panel edge") << "panel";
    }
    void rightClickElsewhereOpensNothing()
    {
        QFETCH(QString, where);
        QWidget* target = where == "strip" ? static_cast<QWidget*>(pnl->pnlMapDesc) : pnl;
        // The event goes straight to the target without a hit test, so the panel row reaches the
        // panel itself even though the picture control covers that point.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(target, &click);
        QVERIFY(!pnl->popup->isVisible());
        QVERIFY(pnl->popup->popupComponent.isNull());
    }

    void pasteWithEmptyClipboard()
    {
        const QImage shown = indexedPicture(8, 8, 3);
        pnl->imgMap->setPicture(shown);
        runMenuItem(pnl->imgMap, 2);
        QCOMPARE(pnl->imgMap->picture(), shown);
        QCOMPARE(pnl->modified(), false);
        // The broadcast goes out even though nothing was pasted, but it waits in the event queue.
        // The log must be empty before settle and hold one entry for each form after it.
        QVERIFY(log.empty());  // posted, not sent
        settle();
        QCOMPARE(log, broadcastOf(WM_MAP_MODIFIED));
    }

    // Only an 8-bit picture with the layer palette of the map's size is taken as it is; every other
    // picture, one with a palette of its own too, meets the width and height checks and converts
    // with its blue (a grey picture: its grey) as the cell.
    void pastedPictures_data()
    {
        QTest::addColumn<QImage>("pasted");
        QTest::addColumn<bool>("converted");
        QTest::addColumn<int>("cell");  // of pixel (7, 3) once converted; -1 for the error picture
        // The grey rises by 30 per column and reaches 7 * 30 = 210, which still fits a byte. Pixel
        // (7, 3) is therefore 210 before any change of format.
        QImage grey24(8, 8, QImage::Format_RGB888);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                grey24.setPixel(x, y, qRgb(x * 30, x * 30, x * 30));
        QByteArray cells(64, '\0');
        for (int i = 0; i < 64; ++i)
            cells[i] = char(i * 3 + 1);
        // The 0 in the cell column is not read, because an unconverted picture is compared with
        // the pasted one as a whole.
        QTest::newRow("8-bit with the layer palette, of the map's size, unchanged")
            << mzqmap::layerPictureOf(reinterpret_cast<const uint8_t*>(cells.constData()), 8) << false << 0;
        // Pixel (7, 3) is index 38, whose colour has blue (38 * 7) & 0xFF.
        QTest::newRow("8-bit with a palette of its own, of the map's size, by colour")
            << indexedPicture(8, 8, 7) << true << ((38 * 7) & 0xFF);
        QTest::newRow("8-bit of another size, error picture") << indexedPicture(13, 5, 7) << true << -1;
        QTest::newRow("8-bit one row short, error picture") << indexedPicture(8, 7, 7) << true << -1;
        QTest::newRow("8-bit grey W x W, converted") << grey24.convertToFormat(QImage::Format_Grayscale8) << true
                                                      << 7 * 30;
        // The pixels are left unset here, as the size of 3 x 9 alone decides the outcome.
        QTest::newRow("8-bit grey of another size, error picture")
            << QImage(3, 9, QImage::Format_Grayscale8) << true << -1;
        // Blue keeps 5 bits in this format and is widened again by repeating its top bits: 210 >>
        // 3 = 26, 26 << 3 = 208, and 208 | (210 >> 5 = 6) gives 214.
        QTest::newRow("16-bit W x W, converted") << grey24.convertToFormat(QImage::Format_RGB16) << true
                                                 << (((7 * 30) >> 3) << 3 | ((7 * 30) >> 5));
        // Threshold dithering turns 210 into white because it lies in the upper half of the range,
        // so the cell becomes 255.
        QTest::newRow("1-bit W x W, converted")
            << grey24.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither) << true << 255;
        QTest::newRow("1-bit of another size, error picture") << QImage(9, 9, QImage::Format_Mono) << true << -1;
        QTest::newRow("24-bit W x W, converted") << grey24 << true << 7 * 30;
        QTest::newRow("32-bit W x W, converted") << grey24.convertToFormat(QImage::Format_RGB32) << true << 7 * 30;
        QTest::newRow("64-bit W x W, converted") << grey24.convertToFormat(QImage::Format_RGBA64) << true << 7 * 30;
        QTest::newRow("24-bit wrong size, error picture") << QImage(9, 9, QImage::Format_RGB888) << true << -1;
    }
    void pastedPictures()
    {
        QFETCH(QImage, pasted);
        QFETCH(bool, converted);
        QFETCH(int, cell);
        // The width of 8 is what the pasted sizes are judged against, so it must be set before the
        // paste.
        pnl->setMapWidth(8);
        pnl->imgMap->setPicture(indexedPicture(8, 8, 1));
        pnl->orgMap = pnl->imgMap->picture();
        QGuiApplication::clipboard()->setImage(pasted);
        runMenuItem(pnl->imgMap, 2);

        const QImage shown = pnl->imgMap->picture();
        if (!converted) {
            QCOMPARE(shown.format(), pasted.format());
            QCOMPARE(shown, pasted);
        } else {
            QImage expected;
            // Converting the same picture directly shows that the paste goes through
            // convertBitmap. The fixed cell value below checks the conversion itself, which this
            // comparison alone could not do.
            pnl->convertBitmap(pasted, expected);
            QCOMPARE(shown, expected);
            if (cell >= 0) {
                QCOMPARE(shown.format(), QImage::Format_Indexed8);
                QCOMPARE(shown.size(), QSize(8, 8));
                QCOMPARE(shown.pixelIndex(7, 3), cell);
            } else {
                // A refused picture is replaced by an error picture of 601 x 601, whatever the map
                // width. The paste still counts as a modification and is still broadcast.
                QCOMPARE(shown.size(), QSize(601, 601));
            }
        }
        QCOMPARE(pnl->modified(), true);
        QCOMPARE(pnl->orgMap, indexedPicture(8, 8, 1));  // a paste never touches the original
        settle();
        QCOMPARE(log, broadcastOf(WM_MAP_MODIFIED));
    }

    void revert_data()
    {
        QTest::addColumn<int>("reply");
        QTest::newRow("Yes") << kIdYes;
        QTest::newRow("No") << kIdNo;
    }
    void revert()
    {
        QFETCH(int, reply);
        // Set before the menu runs, because the handler asks its question while the item is being
        // triggered.
        answer = reply;
        const QImage original = indexedPicture(8, 8, 1), edited = indexedPicture(8, 8, 2);
        pnl->orgMap = original;
        pnl->imgMap->setPicture(edited);
        runMenuItem(pnl->imgMap, 3);
        QCOMPARE(questions, (QList<QPair<QString, QString>>{{"Ok to restore original map?", "Revert"}}));
        // Queued messages are delivered before either branch is checked; otherwise the empty log
        // expected after No would prove nothing.
        settle();
        if (reply == kIdYes) {
            QCOMPARE(pnl->imgMap->picture(), original);
            QCOMPARE(pnl->modified(), true);
            QCOMPARE(log, broadcastOf(WM_MAP_MODIFIED));
        } else {
            QCOMPARE(pnl->imgMap->picture(), edited);
            QCOMPARE(pnl->modified(), false);
            QVERIFY(log.empty());
        }
    }

    // The host clears modified; the panel never does.
    void modifiedStaysUntilTheHostClearsIt()
    {
        pnl->orgMap = indexedPicture(4, 4, 1);
        // Reverting is used here simply as a way to set modified; init's default answer of Yes
        // lets it go ahead.
        runMenuItem(pnl->imgMap, 3);
        QCOMPARE(pnl->modified(), true);
        pnl->setModified(false);
        QCOMPARE(pnl->modified(), false);
        pnl->setNumber(12);
        QCOMPARE(pnl->number(), 12);
        // The number is also read by name through Qt's property system, so the property has to
        // stay in step with the getter.
        QCOMPARE(pnl->property("number").toInt(), 12);
    }

    void copyAndEditPostsToEveryFormInOrder()
    {
        const QImage shown = indexedPicture(6, 6, 5);
        pnl->imgMap->setPicture(shown);
        runMenuItem(pnl->imgMap, 1);
        const QImage copied = QGuiApplication::clipboard()->image();
        // Format and palette are compared separately from the picture, so a copy that shows the
        // same colours through another format or palette would fail.
        QCOMPARE(copied.format(), QImage::Format_Indexed8);
        QCOMPARE(copied.colorTable(), shown.colorTable());
        QCOMPARE(copied, shown);
        settle();
        QCOMPARE(log, broadcastOf(WM_LAUNCH_EDITOR));
    }

    void copyPutsThePictureOnTheClipboard()
    {
        const QImage shown = indexedPicture(6, 3, 9);
        pnl->imgMap->setPicture(shown);
        runMenuItem(pnl->imgMap, 0);
        QCOMPARE(QGuiApplication::clipboard()->image(), shown);
        settle();
        QVERIFY(log.empty());
    }

    // A menu opened on something that is not a picture control: only copy-and-edit acts (it posts).
    void menuOnAnotherControl()
    {
        const QImage shown = indexedPicture(8, 8, 4);
        pnl->imgMap->setPicture(shown);
        QGuiApplication::clipboard()->setImage(indexedPicture(2, 2, 1));
        // The component is set by hand because a right click on the strip opens no menu.
        pnl->popup->popupComponent = pnl->pnlMapDesc;
        // The three items that must do nothing run first, and the clipboard and the log are
        // checked before item 1 runs, since that one posts.
        for (int item : {0, 2, 3})
            pnl->popup->actions().at(item)->trigger();
        settle();
        QVERIFY(log.empty());
        QVERIFY(questions.isEmpty());
        QCOMPARE(pnl->imgMap->picture(), shown);
        QCOMPARE(pnl->modified(), false);
        QCOMPARE(QGuiApplication::clipboard()->image(), indexedPicture(2, 2, 1));
        pnl->popup->actions().at(1)->trigger();
        settle();
        QCOMPARE(log, broadcastOf(WM_LAUNCH_EDITOR));
    }

    void resize_data()
    {
        QTest::addColumn<bool>("buttonHeld");
        QTest::newRow("left button held") << true;
        QTest::newRow("left button up") << false;
    }
    void resize()
    {
        QFETCH(bool, buttonHeld);
        // Replaces the probe from init before the resize, as the panel's choice depends on the
        // button's state. The value is captured by copy.
        setLeftButtonProbe([buttonHeld] { return buttonHeld; });
        const int openBefore = openDCCount();
        pnl->resize(pnl->width() + 10, pnl->height() + 10);
        settle();
        QVERIFY(log.empty());  // nothing for the forms
        if (buttonHeld) {
            QVERIFY(panelMessages.empty());
        } else {
            QCOMPARE(panelMessages.size(), size_t(1));
            QCOMPARE(panelMessages[0].msg, kWmEraseBkgnd);
            QCOMPARE(panelMessages[0].lParam, LParam(1));
            // The wrapper counted while the message was being handled, so exactly one more context
            // was open than before the resize. Releasing that context again returns 0, and the
            // final count matches the starting one, so no context is left open.
            QCOMPARE(openDCsWhileHandled, openBefore + 1);  // wParam: a device context, open until handled
            QCOMPARE(releaseDC(pnl, DeviceContext(panelMessages[0].wParam)), 0);  // already given back
        }
        QCOMPARE(openDCCount(), openBefore);
    }

    void eraseBackgroundFilter_data()
    {
        QTest::addColumn<qintptr>("lParam");
        QTest::addColumn<bool>("passedOn");
        QTest::addColumn<qintptr>("result");
        // An lParam of 0 stops at the filter with result 0. The other two rows reach the panel's
        // procedure and end with 1; in the last row lParam equals the wParam that the test sends.
        QTest::newRow("lParam 0: swallowed") << qintptr(0) << false << qintptr(0);
        QTest::newRow("lParam 1: passed on") << qintptr(1) << true << qintptr(1);
        QTest::newRow("off-screen context as lParam: passed on") << qintptr(0x5A5A0) << true << qintptr(1);
    }
    void eraseBackgroundFilter()
    {
        QFETCH(qintptr, lParam);
        QFETCH(bool, passedOn);
        QFETCH(qintptr, result);
        TWinMessageEvent message(kWmEraseBkgnd, 0x5A5A0, lParam);
        // Starting from 99, a value no row expects, shows that the result was really written, even
        // where it should be 0.
        message.result = 99;
        QApplication::sendEvent(pnl, &message);
        QCOMPARE(panelMessages.size(), size_t(passedOn ? 1 : 0));
        QCOMPARE(message.result, result);
    }

    void otherMessagesPassOn()
    {
        // Posted, so it arrives only during settle. The 3 and 4 check that both parameters come
        // through unchanged and in the right order.
        QVERIFY(postMessage(pnl, WM_MAP_MODIFIED, 3, 4));
        settle();
        QCOMPARE(panelMessages, (std::vector<Posted>{{"panel", WM_MAP_MODIFIED, 3, 4}}));
    }

    void clicksFocusTheGrandparent_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("strip") << "strip";
        QTest::newRow("picture") << "picture";
        QTest::newRow("panel") << "panel";
    }
    void clicksFocusTheGrandparent()
    {
        QFETCH(QString, where);
        QWidget* target = where == "strip"     ? static_cast<QWidget*>(pnl->pnlMapDesc)
                          : where == "picture" ? static_cast<QWidget*>(pnl->imgMap)
                                               : pnl;
        // Focus is first put elsewhere and checked, so the final comparison cannot pass merely
        // because the grandparent had it already. QWidget::focusWidget reports the form's own
        // focus child, so the form need not be the active window.
        elsewhere->setFocus();
        QCOMPARE(form2->focusWidget(), elsewhere);
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(1, 1));
        QCOMPARE(form2->focusWidget(), grandparent);
    }

    // Forms come in registration order, whatever order they were shown in.
    void formsInRegistrationOrder()
    {
        // Form2 is already visible from init, so the showing order is 2, 3, 1, which differs from
        // the registration order.
        form3->show();
        form1->show();
        const QList<QWidget*> all = forms();
        QVERIFY(all.size() >= 3);
        QCOMPARE(all.mid(0, 3), (QList<QWidget*>{form1.get(), form2.get(), form3.get()}));
        QVERIFY(!all.contains(pnl->popup));
    }
};

// QTEST_MAIN supplies main with an application object and runs init and cleanup around each data
// row. The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(PnlMapTest)
#include "tst_pnlMap.moc"
