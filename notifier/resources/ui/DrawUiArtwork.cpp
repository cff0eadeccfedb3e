// Draws the tool button pictures and the about logo of the main window, and
// the page icons of the options dialog.
// Run once when the artwork changes: sorbel_draw_ui_artwork <output folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kTool = 28;  // tool button picture, pixels

QImage Canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void Save(const QImage& image, const QDir& dir, const char* name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void Draw(const QDir& dir, const char* name, int size, const std::function<void(QPainter&)>& paint)
{
    QImage image = Canvas(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    Save(image, dir, name);
}

void Clock(QPainter& p, QRectF box)
{
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(250, 250, 235));
    p.drawEllipse(box);
    const QPointF c = box.center();
    p.drawLine(c, c + QPointF(0, -box.height() * 0.32));
    p.drawLine(c, c + QPointF(box.width() * 0.25, 0));
}

void Envelope(QPainter& p, QRectF box, QColor paper)
{
    p.setPen(QPen(QColor(60, 60, 90), 1.3));
    p.setBrush(paper);
    p.drawRect(box);
    QPainterPath flap;
    flap.moveTo(box.topLeft());
    flap.lineTo(box.center().x(), box.top() + box.height() * 0.6);
    flap.lineTo(box.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

// A two-button mouse seen from above, its LED between the buttons.
void Mouse(QPainter& p, QRectF box, QColor led)
{
    p.setPen(QPen(QColor(50, 50, 60), 1.4));
    p.setBrush(QColor(225, 228, 235));
    p.drawRoundedRect(box, box.width() * 0.45, box.height() * 0.35);
    const qreal mid = box.center().x();
    const qreal split = box.top() + box.height() * 0.42;
    p.drawLine(QPointF(box.left() + 1, split), QPointF(box.right() - 1, split));
    p.drawLine(QPointF(mid, box.top()), QPointF(mid, split));
    p.setPen(Qt::NoPen);
    p.setBrush(led);
    const qreal r = box.width() * 0.12;
    p.drawEllipse(QPointF(mid, split + r * 1.8), r, r);
}

// A person seen from the front: head and shoulders.
void Person(QPainter& p, QPointF head, qreal size, QColor coat)
{
    p.setPen(QPen(QColor(40, 40, 60), 1.2));
    p.setBrush(coat);
    QPainterPath body;
    const qreal w = size * 0.95;
    body.moveTo(head.x() - w, head.y() + size * 2.3);
    body.cubicTo(head.x() - w, head.y() + size * 0.9, head.x() + w, head.y() + size * 0.9,
                 head.x() + w, head.y() + size * 2.3);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(QColor(250, 215, 180));
    p.drawEllipse(head, size * 0.55, size * 0.55);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());

    // Timer Start: a clock with a green go arrow.
    Draw(out, "start.png", kTool, [](QPainter& p) {
        Clock(p, QRectF(2, 2, 18, 18));
        QPainterPath arrow;
        arrow.moveTo(14, 12);
        arrow.lineTo(26, 19);
        arrow.lineTo(14, 26);
        arrow.closeSubpath();
        p.setPen(QPen(QColor(0, 90, 0), 1.2));
        p.setBrush(QColor(40, 170, 60));
        p.drawPath(arrow);
    });
    // Stop Connecting: a clock with a red stop square.
    Draw(out, "stop.png", kTool, [](QPainter& p) {
        Clock(p, QRectF(2, 2, 18, 18));
        p.setPen(QPen(QColor(120, 0, 0), 1.2));
        p.setBrush(QColor(215, 40, 40));
        p.drawRoundedRect(QRectF(14, 14, 12, 12), 2, 2);
    });
    // Connecting: an envelope with a lightning bolt.
    Draw(out, "connect.png", kTool, [](QPainter& p) {
        Envelope(p, QRectF(2, 8, 20, 14), QColor(255, 252, 230));
        QPainterPath bolt;
        bolt.moveTo(21, 2);
        bolt.lineTo(15, 15);
        bolt.lineTo(20, 15);
        bolt.lineTo(16, 27);
        bolt.lineTo(26, 11);
        bolt.lineTo(21, 11);
        bolt.lineTo(25, 2);
        bolt.closeSubpath();
        p.setPen(QPen(QColor(150, 100, 0), 1));
        p.setBrush(QColor(255, 200, 30));
        p.drawPath(bolt);
    });
    // Options: a gear.
    Draw(out, "options.png", kTool, [](QPainter& p) {
        const QPointF c(14, 14);
        QPainterPath gear;
        for (int i = 0; i < 16; ++i) {
            const qreal angle = i * M_PI / 8;
            const qreal r = (i % 2 == 0) ? 12.5 : 9.5;
            const QPointF pt = c + QPointF(r * qCos(angle), r * qSin(angle));
            const QPointF pt2 = c + QPointF(r * qCos(angle + M_PI / 8), r * qSin(angle + M_PI / 8));
            if (i == 0) gear.moveTo(pt); else gear.lineTo(pt);
            gear.lineTo(pt2);
        }
        gear.closeSubpath();
        gear.addEllipse(c, 4, 4);
        gear.setFillRule(Qt::OddEvenFill);
        p.setPen(QPen(QColor(50, 60, 80), 1.2));
        p.setBrush(QColor(140, 155, 180));
        p.drawPath(gear);
    });
    // Hide Connecting Status: a window with a downward arrow.
    Draw(out, "hide.png", kTool, [](QPainter& p) {
        p.setPen(QPen(QColor(40, 40, 80), 1.3));
        p.setBrush(QColor(245, 245, 250));
        p.drawRect(QRectF(3, 3, 22, 17));
        p.setBrush(QColor(30, 60, 160));
        p.drawRect(QRectF(3, 3, 22, 4));
        QPainterPath arrow;
        arrow.moveTo(9, 14);
        arrow.lineTo(19, 14);
        arrow.lineTo(14, 26);
        arrow.closeSubpath();
        p.setPen(QPen(QColor(0, 60, 0), 1));
        p.setBrush(QColor(60, 160, 60));
        p.drawPath(arrow);
    });
    // LED Off: the mouse with a dark LED and a red slash.
    Draw(out, "ledoff.png", kTool, [](QPainter& p) {
        Mouse(p, QRectF(6, 2, 16, 24), QColor(70, 70, 70));
        p.setPen(QPen(QColor(200, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 25), QPointF(24, 4));
    });
    // About Tarvin: an "i" in a blue disc.
    Draw(out, "about.png", kTool, [](QPainter& p) {
        p.setPen(QPen(QColor(0, 0, 110), 1.3));
        p.setBrush(QColor(40, 90, 210));
        p.drawEllipse(QRectF(2, 2, 24, 24));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(14, 8.5), 2.2, 2.2);
        p.drawRoundedRect(QRectF(12, 12, 4, 10), 1, 1);
    });
    // The product logo, 32 x 32: the mouse with a lit LED over a letter.
    Draw(out, "logo.png", 32, [](QPainter& p) {
        Envelope(p, QRectF(1, 14, 22, 15), QColor(255, 250, 220));
        Mouse(p, QRectF(15, 1, 15, 24), QColor(255, 60, 40));
    });

    // Options dialog page icons, 32 x 32.
    // LED: the mouse with its LED lit and shining.
    Draw(out, "page-led.png", 32, [](QPainter& p) {
        Mouse(p, QRectF(8, 6, 16, 25), QColor(255, 60, 40));
        p.setPen(QPen(QColor(230, 120, 0), 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 4), QPointF(7, 8));
        p.drawLine(QPointF(29, 4), QPointF(25, 8));
        p.drawLine(QPointF(16, 0.5), QPointF(16, 4));
    });
    // Receive: a letter with a clock.
    Draw(out, "page-receive.png", 32, [](QPainter& p) {
        Envelope(p, QRectF(1, 9, 24, 17), QColor(255, 252, 230));
        Clock(p, QRectF(16, 14, 15, 15));
    });
    // Accounts: a person with a letter.
    Draw(out, "page-accounts.png", 32, [](QPainter& p) {
        Person(p, QPointF(11, 7), 7, QColor(60, 110, 200));
        Envelope(p, QRectF(15, 17, 16, 11), QColor(255, 250, 220));
    });
    // Date: a calendar sheet.
    Draw(out, "page-date.png", 32, [](QPainter& p) {
        p.setPen(QPen(QColor(50, 50, 70), 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 5, 26, 24));
        p.setBrush(QColor(200, 40, 40));
        p.drawRect(QRectF(3, 5, 26, 7));
        p.setPen(QPen(QColor(50, 50, 70), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 2.5), QPointF(9, 7.5));
        p.drawLine(QPointF(23, 2.5), QPointF(23, 7.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(90, 90, 110));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) p.drawRect(QRectF(6 + col * 6, 15 + row * 4.5, 3, 2.5));
    });
    // Group: two people.
    Draw(out, "page-group.png", 32, [](QPainter& p) {
        Person(p, QPointF(20, 8), 7, QColor(70, 150, 90));
        Person(p, QPointF(11, 12), 7, QColor(60, 110, 200));
    });
    return 0;
}
