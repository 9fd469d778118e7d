#include "IconFactory.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// Draws a picture on a unit canvas of 16 by 16 at any size.
using Painter = std::function<void(QPainter&)>;

QPixmap Render(const Painter& paint, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    paint(p);
    return pixmap;
}

QIcon MakeIcon(const Painter& paint) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(Render(paint, size));
    return icon;
}

void PaintWindow(QPainter& p) {
    p.setPen(QPen(QColor(40, 60, 100), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.fillRect(QRectF(2, 3, 12, 3), QColor(40, 90, 180));
    p.fillRect(QRectF(11, 3.8, 2, 1.4), Qt::white);
    p.setPen(QPen(QColor(150, 160, 180), 1));
    p.drawLine(QPointF(4, 8.5), QPointF(12, 8.5));
    p.drawLine(QPointF(4, 10.5), QPointF(10, 10.5));
}

void PaintModule(QPainter& p) {
    // A component: a block with a connector on its left and right.
    p.setPen(QPen(QColor(50, 70, 90), 1));
    p.setBrush(QColor(120, 170, 220));
    p.drawRoundedRect(QRectF(3.5, 2.5, 9, 11), 1.5, 1.5);
    p.setBrush(QColor(200, 210, 220));
    for (double y : {4.5, 7.5, 10.5}) {
        p.drawRect(QRectF(1.5, y, 2, 1.2));
        p.drawRect(QRectF(12.5, y, 2, 1.2));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 245, 250));
    p.drawRect(QRectF(5.5, 4.5, 5, 2));
}

void PaintWarning(QPainter& p) {
    QPainterPath triangle;
    triangle.moveTo(8, 1.5);
    triangle.lineTo(15, 14.5);
    triangle.lineTo(1, 14.5);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(250, 205, 30));
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(7.2, 5.5, 1.6, 5));
    p.drawEllipse(QRectF(7.1, 11.3, 1.8, 1.8));
}

void PaintNoEntry(QPainter& p) {
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(220, 20, 20));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 6.8, 8, 2.4));
}

void PaintApplication(QPainter& p) {
    // Three modules joined as a small tree: the product's mark.
    p.setPen(QPen(QColor(60, 70, 80), 1.1));
    p.drawLine(QPointF(8, 6), QPointF(8, 8.5));
    p.drawLine(QPointF(4, 8.5), QPointF(12, 8.5));
    p.drawLine(QPointF(4, 8.5), QPointF(4, 10));
    p.drawLine(QPointF(12, 8.5), QPointF(12, 10));
    p.setPen(QPen(QColor(30, 50, 80), 0.8));
    p.setBrush(QColor(40, 90, 180));
    p.drawRoundedRect(QRectF(4.5, 1, 7, 5), 1, 1);
    p.setBrush(QColor(120, 170, 220));
    p.drawRoundedRect(QRectF(1, 10, 6, 5), 1, 1);
    p.setBrush(QColor(250, 205, 30));
    p.drawRoundedRect(QRectF(9, 10, 6, 5), 1, 1);
}

void PaintDocumentWindow(QPainter& p) {
    PaintWindow(p);
    p.setPen(QPen(QColor(40, 90, 180), 1));
    p.drawLine(QPointF(4, 7.5), QPointF(4, 12));
    p.drawLine(QPointF(4, 9.5), QPointF(6, 9.5));
    p.drawLine(QPointF(4, 12), QPointF(6, 12));
}

}  // namespace

QIcon CIconFactory::TreeImage(int index) {
    switch (index) {
        case 0:
            return MakeIcon(PaintWindow);
        case 1:
            return MakeIcon(PaintModule);
        case 2:
            return MakeIcon(PaintWarning);
        case 3:
            return MakeIcon(PaintNoEntry);
        default:
            return QIcon();
    }
}

QIcon CIconFactory::ApplicationIcon() { return MakeIcon(PaintApplication); }

QIcon CIconFactory::WindowIcon() { return MakeIcon(PaintDocumentWindow); }

QPixmap CIconFactory::ApplicationPixmap(int size) { return Render(PaintApplication, size); }
