#include "shadowLabel.h"

#include <QPainter>

namespace mosaro {

ShadowLabel::ShadowLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setTextFormat(Qt::PlainText); }

void ShadowLabel::setShadowDistance(int distance) {
    shadowDistance_ = distance;
    update();
}

void ShadowLabel::setShadowColor(const QColor& color) {
    shadowColor_ = color;
    update();
}

QString ShadowLabel::shownText() const {
    const QString t = text();
    return t.isEmpty() || t == "&" ? QStringLiteral(" ") : t;
}

QSize ShadowLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(Qt::TextShowMnemonic, shownText());
    const int extra = std::abs(shadowDistance_);
    const QMargins m = contentsMargins();
    return text + QSize(extra + m.left() + m.right(), extra + m.top() + m.bottom());
}

QSize ShadowLabel::minimumSizeHint() const { return sizeHint(); }

void ShadowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    const QRect box = contentsRect();
    const int flags = int(alignment()) | Qt::TextShowMnemonic | (wordWrap() ? Qt::TextWordWrap : 0);
    const QString shown = shownText();
    if (!isEnabled()) {
        // Engraved: light one pixel off, dark on top; no shadow.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(box.translated(1, 1), flags, shown);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(box, flags, shown);
        return;
    }
    if (shadowDistance_ != 0) {
        painter.setPen(shadowColor_);
        painter.drawText(box.translated(shadowDistance_, shadowDistance_), flags, shown);
    }
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(box, flags, shown);
}

}  // namespace mosaro
