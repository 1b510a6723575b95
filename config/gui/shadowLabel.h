#pragma once
// A label that can draw its text over a drop shadow.
#include <QColor>
#include <QLabel>

namespace mosaro {

class ShadowLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int shadowDistance READ shadowDistance WRITE setShadowDistance)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor)
public:
    explicit ShadowLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // 0: no shadow. The shadow lies this many pixels right of and below the text.
    int shadowDistance() const { return shadowDistance_; }
    void setShadowDistance(int distance);
    QColor shadowColor() const { return shadowColor_; }
    void setShadowColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What is measured and drawn: a blank for an empty text or a lone "&".
    QString shownText() const;
    int shadowDistance_ = 0;
    QColor shadowColor_ = Qt::black;
};

}  // namespace mosaro
