// Draws the LED artwork of Sorbel into PNG files: the two envelopes and the
// mouse of the new-mail window, and the program icon with its lit version.
// The PNGs beside this file are its output; run it again after changing a
// drawing:  cmake --build <build> --target sorbel_draw_led_artwork
//           <build>/notifier/led/sorbel_draw_led_artwork notifier/resources/led
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor kNavy(0, 0, 128);
const QColor kPaper(250, 246, 232);
const QColor kPaperShade(222, 214, 190);
const QColor kInk(70, 60, 40);

QImage Canvas(int w, int h, const QColor& fill)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

void Stamp(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(QColor(150, 20, 20), 1));
    p.setBrush(QColor(214, 48, 40));
    p.drawRect(r);
    p.setPen(QPen(QColor(255, 220, 120), 1.2));
    p.drawLine(QPointF(r.left() + 3, r.bottom() - 3), QPointF(r.right() - 3, r.top() + 3));
}

// Closed envelope, seen from the back: four flaps meeting in the middle.
QImage ClosedEnvelope()
{
    QImage image = Canvas(106, 78, kNavy);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(5.5, 10.5, 95, 60);
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRoundedRect(body, 2, 2);

    // Side and bottom flaps.
    p.setPen(QPen(kPaperShade.darker(130), 1.2));
    p.drawLine(body.bottomLeft(), QPointF(body.center().x() - 6, body.center().y() + 6));
    p.drawLine(body.bottomRight(), QPointF(body.center().x() + 6, body.center().y() + 6));

    // Top flap, closed, a little shaded.
    QPainterPath flap;
    flap.moveTo(body.topLeft());
    flap.lineTo(body.center().x(), body.top() + 38);
    flap.lineTo(body.topRight());
    flap.closeSubpath();
    p.setBrush(kPaperShade);
    p.setPen(QPen(kInk, 1.5));
    p.drawPath(flap);

    // A red seal where the flap meets the body.
    p.setBrush(QColor(200, 30, 30));
    p.setPen(QPen(QColor(120, 10, 10), 1));
    p.drawEllipse(QPointF(body.center().x(), body.top() + 36), 6, 6);
    return image;
}

// Open envelope: flap folded up, a letter with lines sticking out.
QImage OpenEnvelope()
{
    QImage image = Canvas(106, 78, kNavy);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(5.5, 30.5, 95, 44);

    // Flap folded back, above the body.
    QPainterPath flap;
    flap.moveTo(body.topLeft());
    flap.lineTo(body.center().x(), 2);
    flap.lineTo(body.topRight());
    flap.closeSubpath();
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaperShade);
    p.drawPath(flap);

    // Inside of the envelope.
    p.setBrush(kPaperShade.darker(115));
    p.drawRect(body);

    // The letter, half out.
    const QRectF letter(17.5, 12.5, 71, 50);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(120, 120, 140), 1));
    p.drawRect(letter);
    p.setPen(QPen(QColor(70, 110, 200), 1.5));
    for (int i = 0; i < 4; ++i) {
        const qreal y = letter.top() + 8 + i * 6;
        const qreal right = letter.right() - (i == 3 ? 26 : 8);
        p.drawLine(QPointF(letter.left() + 8, y), QPointF(right, y));
    }

    // Front pocket of the envelope over the letter.
    QPainterPath front;
    front.moveTo(body.topLeft());
    front.lineTo(body.center().x(), body.top() + 22);
    front.lineTo(body.topRight());
    front.lineTo(body.bottomRight());
    front.lineTo(body.bottomLeft());
    front.closeSubpath();
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawPath(front);
    p.setPen(QPen(kPaperShade.darker(130), 1.2));
    p.drawLine(body.bottomLeft(), QPointF(body.center().x() - 8, body.top() + 26));
    p.drawLine(body.bottomRight(), QPointF(body.center().x() + 8, body.top() + 26));
    Stamp(p, QRectF(83.5, 55.5, 12, 14));
    return image;
}

// A small yellow mouse running to the left.
QImage RunningMouse()
{
    QImage image = Canvas(48, 30, kNavy);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor yellow(250, 214, 40);
    const QColor outline(150, 110, 0);

    // Tail, curling up behind.
    QPainterPath tail;
    tail.moveTo(38, 20);
    tail.cubicTo(46, 22, 47, 12, 42, 9);
    p.setPen(QPen(QColor(240, 150, 150), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tail);

    // Feet.
    p.setPen(QPen(outline, 1));
    p.setBrush(QColor(240, 150, 150));
    p.drawEllipse(QPointF(15, 26), 3, 1.6);
    p.drawEllipse(QPointF(31, 26), 3, 1.6);

    // Body and head with a pointed nose.
    QPainterPath body;
    body.moveTo(2, 18);
    body.cubicTo(6, 10, 14, 7, 24, 7);
    body.cubicTo(34, 7, 40, 13, 40, 19);
    body.cubicTo(40, 24, 34, 26, 24, 26);
    body.cubicTo(14, 26, 7, 23, 2, 18);
    p.setPen(QPen(outline, 1));
    p.setBrush(yellow);
    p.drawPath(body);

    // Ear, eye, nose and whiskers.
    p.setBrush(QColor(255, 232, 120));
    p.drawEllipse(QPointF(14, 8), 4.5, 4.5);
    p.setBrush(QColor(240, 150, 150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(14, 8), 2.3, 2.3);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(9, 14), 1.4, 1.4);
    p.setBrush(QColor(200, 60, 80));
    p.drawEllipse(QPointF(2.5, 18), 1.5, 1.5);
    p.setPen(QPen(QColor(90, 70, 0), 0.7));
    p.drawLine(QPointF(5, 18), QPointF(1, 15));
    p.drawLine(QPointF(5, 19), QPointF(0.5, 21));
    return image;
}

// The program icon: a mouse seen from above with an envelope on its back and
// the LED lens at its front. Lit, the lens glows red.
QImage ProgramIcon(int size, bool lit)
{
    QImage image = Canvas(size, size, Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // Cable.
    p.setPen(QPen(QColor(60, 60, 70), 3, Qt::SolidLine, Qt::RoundCap));
    QPainterPath cable;
    cable.moveTo(32, 8);
    cable.cubicTo(32, 3, 40, 3, 44, 1);
    p.drawPath(cable);

    // Body.
    QLinearGradient shell(10, 0, 54, 0);
    shell.setColorAt(0, QColor(200, 204, 214));
    shell.setColorAt(0.5, QColor(246, 247, 250));
    shell.setColorAt(1, QColor(176, 180, 192));
    p.setPen(QPen(QColor(60, 64, 80), 2));
    p.setBrush(shell);
    p.drawRoundedRect(QRectF(12, 7, 40, 55), 20, 20);

    // Buttons.
    p.setPen(QPen(QColor(90, 94, 110), 1.5));
    p.drawLine(QPointF(32, 8), QPointF(32, 27));
    p.drawLine(QPointF(13, 27), QPointF(51, 27));

    // Envelope on the mouse's back.
    const QRectF env(19, 36, 26, 18);
    p.setPen(QPen(QColor(40, 40, 90), 1.5));
    p.setBrush(QColor(255, 250, 230));
    p.drawRect(env);
    p.drawLine(env.topLeft(), QPointF(env.center().x(), env.top() + 10));
    p.drawLine(env.topRight(), QPointF(env.center().x(), env.top() + 10));

    // LED lens between the buttons.
    const QPointF led(32, 18);
    if (lit) {
        QRadialGradient glow(led, 16);
        glow.setColorAt(0, QColor(255, 80, 40, 230));
        glow.setColorAt(0.45, QColor(255, 60, 20, 120));
        glow.setColorAt(1, QColor(255, 40, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(led, 16, 16);
        QRadialGradient lens(led - QPointF(1.5, 1.5), 7);
        lens.setColorAt(0, QColor(255, 250, 200));
        lens.setColorAt(0.4, QColor(255, 120, 40));
        lens.setColorAt(1, QColor(230, 30, 10));
        p.setBrush(lens);
        p.setPen(QPen(QColor(140, 20, 0), 1.5));
    } else {
        QRadialGradient lens(led - QPointF(1.5, 1.5), 7);
        lens.setColorAt(0, QColor(170, 120, 120));
        lens.setColorAt(1, QColor(90, 30, 30));
        p.setBrush(lens);
        p.setPen(QPen(QColor(50, 20, 20), 1.5));
    }
    p.drawEllipse(led, 6.5, 6.5);
    return image;
}

bool Save(const QImage& image, const QDir& dir, const char* name)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = Save(ClosedEnvelope(), dir, "MailClosed.png") && Save(OpenEnvelope(), dir, "MailOpen.png") &&
              Save(RunningMouse(), dir, "Mouse.png");
    for (int size : {16, 32, 48, 64}) {
        ok = ok && Save(ProgramIcon(size, false), dir, qPrintable(QStringLiteral("Program%1.png").arg(size))) &&
             Save(ProgramIcon(size, true), dir, qPrintable(QStringLiteral("ProgramLit%1.png").arg(size)));
    }
    return ok ? 0 : 1;
}
