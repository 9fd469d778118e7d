#include "res/IconFactory.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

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

// A small clock at the bottom right: loaded when first used.
void PaintClockMark(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(255, 250, 220));
    p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    p.drawLine(QPointF(12, 12), QPointF(12, 9.8));
    p.drawLine(QPointF(12, 12), QPointF(13.8, 12));
}

void PaintDelayedModule(QPainter& p) {
    // A module loaded later: the component with a small clock at its corner.
    PaintModule(p);
    PaintClockMark(p);
}

void PaintApiSet(QPainter& p) {
    // A contract, not a file: the component drawn in outline, dashed, with a
    // small arrow to the module Windows picks for it.
    QPen dashed(QColor(40, 90, 180), 1, Qt::DashLine);
    dashed.setDashPattern({2, 1.5});
    p.setPen(dashed);
    p.setBrush(QColor(225, 235, 250));
    p.drawRoundedRect(QRectF(1.5, 3.5, 10, 9), 1.5, 1.5);
    p.setPen(QPen(QColor(30, 60, 130), 1.3));
    p.drawLine(QPointF(8, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(12, 5.5), QPointF(14.5, 8));
    p.drawLine(QPointF(12, 10.5), QPointF(14.5, 8));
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

void Page(QPainter& p, QRectF r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
}

void PaintNew(QPainter& p) { Page(p, QRectF(3.5, 1.5, 9, 12)); }

void PaintOpen(QPainter& p) {
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(QRectF(1.5, 4.5, 12, 8));
    p.setBrush(QColor(250, 220, 120));
    QPainterPath flap;
    flap.moveTo(3.5, 7.5);
    flap.lineTo(15, 7.5);
    flap.lineTo(13, 12.5);
    flap.lineTo(1.5, 12.5);
    flap.closeSubpath();
    p.drawPath(flap);
}

void PaintSave(QPainter& p) {
    p.setPen(QPen(QColor(30, 40, 80), 1));
    p.setBrush(QColor(60, 90, 170));
    p.drawRect(QRectF(1.5, 1.5, 12, 12));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 6, 4));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(3.5, 8.5, 8, 5));
}

void PaintCut(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.drawLine(QPointF(5, 1.5), QPointF(10, 10));
    p.drawLine(QPointF(11, 1.5), QPointF(6, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 9.5, 4, 4));
    p.drawEllipse(QRectF(9.5, 9.5, 4, 4));
}

void PaintCopy(QPainter& p) {
    Page(p, QRectF(1.5, 1.5, 8, 9));
    Page(p, QRectF(6.5, 4.5, 8, 9));
}

void PaintPaste(QPainter& p) {
    p.setPen(QPen(QColor(90, 60, 20), 1));
    p.setBrush(QColor(190, 140, 70));
    p.drawRect(QRectF(1.5, 2.5, 10, 11));
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRectF(4.5, 1.5, 4, 2));
    Page(p, QRectF(6.5, 5.5, 8, 8));
}

void PaintPrint(QPainter& p) {
    Page(p, QRectF(4.5, 1.5, 7, 5));
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(170, 170, 170));
    p.drawRect(QRectF(1.5, 6.5, 13, 5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 3));
    p.fillRect(QRectF(12, 8, 1.5, 1.2), QColor(40, 180, 40));
}

void PaintAbout(QPainter& p) {
    p.setPen(QPen(QColor(20, 50, 120), 1));
    p.setBrush(QColor(60, 110, 200));
    p.drawEllipse(QRectF(1.5, 1, 13, 13));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1, 13, 13), Qt::AlignCenter, "?");
}

}  // namespace

QIcon CIconFactory::ToolbarImage(int index) {
    static const Painter painters[kToolbarImageCount] = {
        PaintNew, PaintOpen, PaintSave, PaintCut, PaintCopy, PaintPaste, PaintPrint, PaintAbout};
    if (index < 0 || index >= kToolbarImageCount) return QIcon();
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 15 * scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        painters[index](p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon CIconFactory::TreeImage(int index) {
    // Each picture is drawn once; every item shares it.
    static const QIcon images[kTreeImageCount] = {MakeTreeImage(0), MakeTreeImage(1),
                                                  MakeTreeImage(2), MakeTreeImage(3),
                                                  MakeTreeImage(4), MakeTreeImage(5)};
    return index >= 0 && index < kTreeImageCount ? images[index] : QIcon();
}

namespace {

// The painter of tree image index (0 to kTreeImageCount - 1).
Painter TreePainter(int index) {
    switch (index) {
        case 0:
            return PaintWindow;
        case 1:
            return PaintModule;
        case 2:
            return PaintWarning;
        case 3:
            return PaintNoEntry;
        case 4:
            return PaintDelayedModule;
        default:
            return PaintApiSet;
    }
}

// A small white-edged disc of colour at the bottom right, with an arrow
// drawn on it as three strokes.
void PaintDiscMark(QPainter& p, const QColor& colour, const QLineF (&arrow)[3]) {
    p.setPen(QPen(Qt::white, 0.8));
    p.setBrush(colour);
    p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
    p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QLineF& stroke : arrow) p.drawLine(stroke);
}

// Shown again: a blue disc, the arrow pointing up.
void PaintRepeatedMark(QPainter& p) {
    PaintDiscMark(
        p, QColor(30, 100, 200),
        {QLineF(12, 14, 12, 10.5), QLineF(10.3, 12, 12, 10.3), QLineF(13.7, 12, 12, 10.3)});
}

// Loaded for forwarded exports: a green disc, the arrow pointing right.
void PaintForwardMark(QPainter& p) {
    PaintDiscMark(
        p, QColor(20, 140, 70),
        {QLineF(10, 12, 13.7, 12), QLineF(12, 10.3, 13.7, 12), QLineF(12, 13.7, 13.7, 12)});
}

// A referenced .NET assembly: a violet square holding a white "dot"
// above a bar, the assembly's manifest.
void PaintManagedMark(QPainter& p) {
    p.setPen(QPen(Qt::white, 0.8));
    p.setBrush(QColor(104, 33, 122));
    p.drawRoundedRect(QRectF(8.5, 8.5, 7, 7), 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(11, 10, 2, 2));
    p.drawRect(QRectF(10, 12.8, 4, 1.2));
}

// A DLL called through P/Invoke: a violet disc with a plug's two pins.
void PaintPInvokeMark(QPainter& p) {
    PaintDiscMark(
        p, QColor(104, 33, 122),
        {QLineF(10.6, 10.4, 10.6, 12), QLineF(13.4, 10.4, 13.4, 12), QLineF(10, 12.4, 14, 12.4)});
}

// The tree image of index with a mark painted over it, drawn once for each
// mark and index, then shared.
QIcon MarkedTreeImage(int index, void (*mark)(QPainter&)) {
    static std::map<std::pair<void (*)(QPainter&), int>, QIcon> made;
    if (index < 0 || index >= CIconFactory::kTreeImageCount) return QIcon();
    QIcon& icon = made[{mark, index}];
    if (icon.isNull()) {
        const Painter base = TreePainter(index);
        icon = MakeIcon([base, mark](QPainter& p) {
            base(p);
            mark(p);
        });
    }
    return icon;
}

}  // namespace

QIcon CIconFactory::DelayedTreeImage(int index) { return MarkedTreeImage(index, PaintClockMark); }

QIcon CIconFactory::ForwardTreeImage(int index) { return MarkedTreeImage(index, PaintForwardMark); }

QIcon CIconFactory::ManagedTreeImage(int index) { return MarkedTreeImage(index, PaintManagedMark); }

QIcon CIconFactory::PInvokeTreeImage(int index) { return MarkedTreeImage(index, PaintPInvokeMark); }

QIcon CIconFactory::RepeatedTreeImage(int index) {
    return MarkedTreeImage(index, PaintRepeatedMark);
}

QIcon CIconFactory::MissingBelowImage(const QIcon& icon) {
    // Drawn once for each picture it marks.
    static std::map<qint64, QIcon> made;
    QIcon& marked = made[icon.cacheKey()];
    if (marked.isNull())
        marked = MakeIcon([icon](QPainter& p) {
            icon.paint(&p, QRect(0, 0, 16, 16));
            p.setPen(QPen(Qt::white, 0.8));
            p.setBrush(QColor(200, 20, 20));
            p.drawEllipse(QRectF(9.5, 0.5, 6, 6));
            p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QLineF(12.5, 2, 12.5, 4));
        });
    return marked;
}

QIcon CIconFactory::MakeTreeImage(int index) {
    return index >= 0 && index < kTreeImageCount ? MakeIcon(TreePainter(index)) : QIcon();
}

QIcon CIconFactory::ApplicationIcon() { return MakeIcon(PaintApplication); }

QIcon CIconFactory::WindowIcon() { return MakeIcon(PaintDocumentWindow); }

QPixmap CIconFactory::ApplicationPixmap(int size) { return Render(PaintApplication, size); }
