// Draws the decorative pictures of the main window into PNG files, so the
// resources can be redone by anyone: draw_pictures <output folder>.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage banner() {
    // The pixels start uninitialised; the gradient fill below covers the whole rectangle, so no
    // separate clearing is needed.
    QImage img(869, 56, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 869, 0);
    g.setColorAt(0, QColor("#0b1f4d"));
    g.setColorAt(1, QColor("#2f6fb3"));
    p.fillRect(img.rect(), g);
    QPainterPath wave;
    // The curve runs from the left edge at height 46 to the right edge at 30, then the path drops
    // to the bottom corners so that the area below it can be filled. Alpha 60 of 255 leaves the
    // white about 24% opaque.
    wave.moveTo(0, 46);
    wave.cubicTo(220, 20, 520, 62, 869, 30);
    wave.lineTo(869, 56);
    wave.lineTo(0, 56);
    p.fillPath(wave, QColor(255, 255, 255, 60));
    p.setPen(Qt::white);
    QFont f("Sans", 20, QFont::Bold);
    p.setFont(f);
    p.drawText(QRect(18, 0, 600, 56), Qt::AlignVCenter, "Tarnvik");
    // The painter holds its own copy of the font, so these changes take effect only with the next
    // setFont. The second rectangle starts 4 pixels lower, which moves the text's centre from 28
    // to 32.
    f.setPointSize(10);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(160, 4, 500, 56), Qt::AlignVCenter, "Sincronização de PDV");
    return img;
}

QImage decoration() {
    QImage img(96, 150, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Two arrows circling a terminal: data going up and coming down.
    p.setBrush(QColor("#dce8f7"));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 40, 80, 60), 8, 8);
    p.setBrush(QColor("#0b1f4d"));
    p.drawRoundedRect(QRectF(20, 50, 56, 36), 4, 4);
    p.setBrush(QColor("#2f6fb3"));
    // The stand joins on exactly: the case ends at 40 + 60 = 100, where the neck starts, and the
    // neck ends at 100 + 12 = 112, where the foot starts.
    p.drawRect(QRectF(40, 100, 16, 12));
    p.drawRect(QRectF(28, 112, 40, 6));
    QPen pen(QColor("#2f6fb3"), 5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: from 20 over 140
    // degrees gives the upper arch, and from 200 the lower one. The two lines after each arc share
    // a point and form its arrowhead.
    p.drawArc(QRectF(6, 6, 84, 60), 20 * 16, 140 * 16);
    p.drawLine(QPointF(84, 22), QPointF(90, 32));
    p.drawLine(QPointF(84, 22), QPointF(74, 26));
    p.drawArc(QRectF(6, 96, 84, 50), 200 * 16, 140 * 16);
    p.drawLine(QPointF(12, 128), QPointF(6, 118));
    p.drawLine(QPointF(12, 128), QPointF(22, 124));
    return img;
}

// The program's icon for the desktop menu (hicolor theme, 128 x 128): the
// decoration's terminal and arrows on the banner's navy.
QImage icon() {
    QImage img(128, 128, QImage::Format_ARGB32);
    // Keeps the corners outside the rounded square see-through.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 128, 128);
    g.setColorAt(0, QColor("#0b1f4d"));
    g.setColorAt(1, QColor("#2f6fb3"));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);
    p.setBrush(QColor("#dce8f7"));
    p.drawRoundedRect(QRectF(34, 40, 60, 42), 6, 6);
    p.setBrush(QColor("#0b1f4d"));
    p.drawRoundedRect(QRectF(41, 47, 46, 28), 3, 3);
    p.setBrush(QColor("#dce8f7"));
    p.drawRect(QRectF(58, 82, 12, 8));
    p.drawRoundedRect(QRectF(46, 90, 36, 6), 2, 2);
    QPen pen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(16, 14, 96, 52), 20 * 16, 140 * 16);
    p.drawLine(QPointF(106, 30), QPointF(112, 42));
    p.drawLine(QPointF(106, 30), QPointF(94, 33));
    p.drawArc(QRectF(16, 66, 96, 48), 200 * 16, 140 * 16);
    p.drawLine(QPointF(22, 98), QPointF(16, 86));
    p.drawLine(QPointF(22, 98), QPointF(34, 95));
    return img;
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before text can be drawn, so it must exist before banner()
    // runs.
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // The first save that fails skips the remaining pictures and gives exit status 1. Files saved
    // before it stay in place.
    const bool ok = banner().save(out.filePath("banner.png")) &&
                    decoration().save(out.filePath("decoration.png")) &&
                    icon().save(out.filePath("tarnvik.png"));
    return ok ? 0 : 1;
}
