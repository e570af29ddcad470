// Draws the background of the conversion's error picture once: 601 x 601, white, with CONVERSION
// and FAILED in black sans-serif capitals, each fitted into its box (rows and columns inclusive):
// CONVERSION rows 247-285, columns 139-461; FAILED rows 317-355, columns 221-382. The result is
// kept as an 8-bit PNG with 8 greys. Usage: mzq-make-error-picture OUT.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

void drawFitted(QPainter& painter, const QString& word, const QRectF& box)
{
    QFont font("DejaVu Sans");
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, word);
    const QRectF ink = path.boundingRect();
    QTransform fit;
    fit.translate(box.left(), box.top());
    fit.scale(box.width() / ink.width(), box.height() / ink.height());
    fit.translate(-ink.left(), -ink.top());
    painter.fillPath(fit.map(path), Qt::black);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage canvas(601, 601, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        drawFitted(painter, "CONVERSION", QRectF(139, 247, 323, 39));
        drawFitted(painter, "FAILED", QRectF(221, 317, 162, 39));
    }
    QList<QRgb> greys;
    for (int i = 0; i < 8; ++i) {
        const int v = 255 - i * 255 / 7;  // white first, black last
        greys.append(qRgb(v, v, v));
    }
    const QImage indexed = canvas.convertToFormat(QImage::Format_Indexed8, greys, Qt::ThresholdDither);
    if (!indexed.save(argv[1], "PNG", 9)) {
        std::fprintf(stderr, "Could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
