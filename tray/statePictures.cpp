/*
 * Draws the state icons by code, each a filled disc with a white sign that depends on the state.
 * The measures are fractions of the side length, so a sign keeps its shape in all sizes.
 * statePicture draws the whole set on its first call, which needs an existing QGuiApplication
 * because of QPixmap.
 */
#include "statePictures.h"

#include <QPainter>
#include <QPixmap>
#include <array>

namespace mosaro {

namespace {

QIcon drawPicture(int state) {
    static const QColor fill[kStatePictureCount] = {QColor(0x2e, 0x9e, 0x44), QColor(0x2a, 0x6f, 0xd6),
                                                    QColor(0xc8, 0x2c, 0x2c), QColor(0xe0, 0xa1, 0x1b)};
    QIcon icon;
    for (int side : {16, 22, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(fill[state].darker(150), side / 16.0));
        p.setBrush(fill[state]);
        // Half the pen lies outside the ellipse: at side 16 the pen and the inset are both 1, so
        // the outline stays inside the pixmap.
        const qreal inset = side / 16.0;
        p.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
        p.setPen(QPen(Qt::white, side / 8.0, Qt::SolidLine, Qt::RoundCap));
        // At side 32, c is 16 and r is 8; the tick then starts at (8, 16) and ends at (24, 11.2).
        const qreal c = side / 2.0, r = side / 4.0;
        switch (state) {
            case 0:  // a tick
                p.drawPolyline(
                    QPolygonF({QPointF(c - r, c), QPointF(c - r / 3, c + r * 0.7), QPointF(c + r, c - r * 0.6)}));
                break;
            case 1:  // an arrow down
                p.drawLine(QPointF(c, c - r), QPointF(c, c + r));
                p.drawPolyline(QPolygonF(
                    {QPointF(c - r * 0.7, c + r * 0.2), QPointF(c, c + r), QPointF(c + r * 0.7, c + r * 0.2)}));
                break;
            case 2:  // a bar
                p.drawLine(QPointF(c - r, c), QPointF(c + r, c));
                break;
            default:  // three dots
                for (int i = -1; i <= 1; ++i) p.drawPoint(QPointF(c + i * r * 0.8, c));
                break;
        }
        // The painter has to let go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

const QIcon& statePicture(int state) {
    static const std::array<QIcon, kStatePictureCount> pictures = {drawPicture(0), drawPicture(1), drawPicture(2),
                                                                   drawPicture(3)};
    // A state outside the range, such as -1, gets the last picture instead of a bad index.
    if (state < 0 || state >= kStatePictureCount) state = kStatePictureCount - 1;
    return pictures[static_cast<std::size_t>(state)];
}

}  // namespace mosaro
