// Renders one of our SVG drawings to a PNG of the given width at build time, so that only the
// drawings are kept in the repository:  corvane_svgtopng IN.svg OUT.png WIDTH
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN.svg OUT.png WIDTH\n", argv[0]);
        return 2;
    }
    // Only raster painting happens here; no display is needed.
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication app(argc, argv);

    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int width = QByteArray(argv[3]).toInt();
    const QSizeF natural = renderer.defaultSize();
    if (width <= 0 || natural.isEmpty()) {
        std::fprintf(stderr, "bad width or drawing size\n");
        return 1;
    }
    const int height = qRound(width * natural.height() / natural.width());
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
