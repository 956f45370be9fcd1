// Draws the splash picture and the window icon kept in resources/.
// Remake them from the source tree with:
//   cmake --build build --target make_splash
//   build/resources/make_splash resources/splash.jpg resources/ovast.png
// The splash is written with libjpeg directly, not Qt's JPEG plugin, so its
// format stays fixed: baseline, JFIF 1.02, no chroma subsampling.

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

const QColor kNavyDeep(0x0b, 0x18, 0x2b);
const QColor kNavy(0x17, 0x32, 0x55);
const QColor kSteel(0x4f, 0x7c, 0xae);
const QColor kAmber(0xf5, 0xb8, 0x1f);
const QColor kAmberDark(0xc9, 0x86, 0x0a);
const QColor kIvory(0xf4, 0xf1, 0xe8);
const QColor kMist(0xa9, 0xbf, 0xd8);

// Fonts are loaded from their files so the pictures do not depend on what
// fontconfig would substitute on the machine that remakes them.
QString loadFont(const char *path)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    if (id < 0) {
        std::fprintf(stderr, "make_splash: cannot load font %s (fonts-dejavu-core)\n", path);
        std::exit(1);
    }
    return QFontDatabase::applicationFontFamilies(id).value(0);
}

QFont font(const QString &family, qreal pixels, bool bold, qreal spacing = 0)
{
    QFont f(family);
    f.setPixelSize(int(pixels));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

QPainterPath roundBar(qreal x, qreal top, qreal w, qreal bottom)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, top, w, bottom - top), w / 2, w / 2);
    return p;
}

// A long-cuffed dielectric glove, palm towards the viewer, in a 161-wide frame.
QPainterPath glove()
{
    QPainterPath g;
    g.addRoundedRect(QRectF(50, 146, 62, 78), 16, 16);
    g = g.united(roundBar(50, 104, 15, 168));
    g = g.united(roundBar(65.5, 90, 15, 160));
    g = g.united(roundBar(81, 96, 15, 160));
    g = g.united(roundBar(96.5, 112, 14, 166));

    QPainterPath thumb = roundBar(-9, -50, 18, 9);
    thumb = QTransform().translate(58, 204).rotate(-36).map(thumb);
    g = g.united(thumb);

    QPainterPath cuff;
    cuff.moveTo(54, 212);
    cuff.lineTo(108, 212);
    cuff.cubicTo(112, 240, 122, 262, 126, 286);
    cuff.lineTo(36, 286);
    cuff.cubicTo(40, 262, 50, 240, 54, 212);
    g = g.united(cuff);
    return g.simplified();
}

QPolygonF bolt(qreal scale, QPointF at)
{
    // Drawn in a 20 x 36 box, top left at the origin.
    const QPointF pts[] = {{12, 0}, {1, 20}, {9, 20}, {5, 36}, {19, 13}, {11, 13}, {16, 0}};
    QPolygonF p;
    for (const QPointF &q : pts)
        p << at + q * scale;
    return p;
}

void drawCentred(QPainter &p, const QFont &f, const QColor &c, int baseline, const QString &text)
{
    p.setFont(f);
    p.setPen(c);
    const int w = p.fontMetrics().horizontalAdvance(text);
    p.drawText(QPointF((p.device()->width() - w) / 2.0, baseline), text);
}

QImage drawSplash(const QString &sans, const QString &condensed)
{
    QImage img(161, 380, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, 0, 380);
    sky.setColorAt(0, kNavyDeep);
    sky.setColorAt(0.55, kNavy);
    sky.setColorAt(1, kNavyDeep);
    p.fillRect(img.rect(), sky);

    QRadialGradient glow(QPointF(80, 185), 95);
    glow.setColorAt(0, QColor(0x3d, 0x6a, 0x9e, 150));
    glow.setColorAt(1, QColor(0x3d, 0x6a, 0x9e, 0));
    p.fillRect(img.rect(), glow);

    // Thin frame: the splash window has no border of its own.
    p.setPen(QPen(QColor(kSteel.red(), kSteel.green(), kSteel.blue(), 140), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3.5, 3.5, 154, 373));

    drawCentred(p, font(sans, 30, true, 2), kIvory, 46, QStringLiteral("OVAST"));
    p.fillRect(QRectF(50, 56, 61, 2), kAmber);

    const QPainterPath g = glove();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawPath(g.translated(3, 4));
    QLinearGradient rubber(40, 0, 126, 0);
    rubber.setColorAt(0, kAmberDark);
    rubber.setColorAt(0.35, kAmber);
    rubber.setColorAt(0.6, QColor(0xfb, 0xd0, 0x55));
    rubber.setColorAt(1, kAmberDark);
    p.setBrush(rubber);
    p.drawPath(g);

    // Creases between the fingers and the rolled edge of the cuff.
    p.setPen(QPen(QColor(0x8a, 0x58, 0x05, 200), 1.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(65.2, 112), QPointF(65.2, 150));
    p.drawLine(QPointF(80.7, 106), QPointF(80.7, 148));
    p.drawLine(QPointF(96.2, 118), QPointF(96.2, 150));
    p.drawLine(QPointF(39, 276), QPointF(123, 276));

    const QPolygonF b = bolt(2.1, QPointF(60, 160));
    p.setPen(QPen(kIvory, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(kNavyDeep);
    p.drawPolygon(b);

    drawCentred(p, font(condensed, 13, true, 0.6), kIvory, 316, QStringLiteral("ИСПЫТАТЕЛЬНАЯ"));
    drawCentred(p, font(condensed, 13, true, 0.6), kIvory, 332, QStringLiteral("ЛАБОРАТОРИЯ"));
    p.fillRect(QRectF(66, 342, 29, 1), kAmber);
    drawCentred(p, font(sans, 11, false), kMist, 360, QStringLiteral("средства защиты"));
    p.end();
    return img;
}

void writeJpeg(const QImage &picture, const char *path)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    FILE *out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        std::exit(1);
    }

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.JFIF_major_version = 1;
    cinfo.JFIF_minor_version = 2;
    // Full-resolution colour: the thin amber rules and the text edges smear
    // at this size with the default 2 x 2 chroma.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (std::fclose(out) != 0) {
        std::perror(path);
        std::exit(1);
    }
}

QImage drawIcon()
{
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath shield;
    shield.moveTo(16, 1.5);
    shield.cubicTo(20, 4, 24, 5, 28.5, 5);
    shield.lineTo(28.5, 15);
    shield.cubicTo(28.5, 23, 23, 27.5, 16, 30.5);
    shield.cubicTo(9, 27.5, 3.5, 23, 3.5, 15);
    shield.lineTo(3.5, 5);
    shield.cubicTo(8, 5, 12, 4, 16, 1.5);

    p.setPen(QPen(kSteel, 1.4));
    p.setBrush(kNavy);
    p.drawPath(shield);
    p.setPen(QPen(kNavyDeep, 0.8));
    p.setBrush(kAmber);
    p.drawPolygon(bolt(0.62, QPointF(10, 5)));
    p.end();

    // A fixed palette rather than a computed one keeps the emblem's colours
    // those of the splash; the half-alpha entries soften the shield's outline.
    const QList<QRgb> palette = {
        qRgba(0, 0, 0, 0),
        kNavyDeep.rgb(),
        kNavy.rgb(),
        kSteel.rgb(),
        kAmber.rgb(),
        kAmberDark.rgb(),
        kIvory.rgb(),
        qRgba(kSteel.red(), kSteel.green(), kSteel.blue(), 80),
        qRgba(kSteel.red(), kSteel.green(), kSteel.blue(), 170),
        qRgb(0x2e, 0x4f, 0x78),
        qRgb(0x86, 0x74, 0x3a),
        qRgb(0xbe, 0x96, 0x2c),
        qRgb(0x5a, 0x57, 0x45),
        qRgb(0x22, 0x3f, 0x66),
        qRgb(0x36, 0x5e, 0x8e),
        qRgb(0xe0, 0xa8, 0x22),
    };
    return img.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_splash SPLASH.jpg ICON.png\n");
        return 2;
    }
    // No window is ever shown; the offscreen platform lets it run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString sans = loadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    // Same family as the bold face; the regular weight is for the bottom line.
    loadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const QString condensed = loadFont("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf");

    writeJpeg(drawSplash(sans, condensed), argv[1]);
    if (!drawIcon().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "make_splash: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
