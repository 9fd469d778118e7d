/*
 * Converts widths stated for a character unit of 6 pixels to the font in use and applies them to a
 * header's columns.
 */
#include "views/widgets/ColumnWidths.h"

#include <algorithm>

int CColumnWidths::BaseUnitX(const QWidget* widget) {
    const QFontMetrics fm = widget->fontMetrics();
    return std::max(
        1, fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
}

int CColumnWidths::Scaled(const QWidget* widget, int windowsPixels) {
    // Multiplying first keeps precision: 300 with a unit of 7 gives 2100 / 6 = 350.
    return windowsPixels * BaseUnitX(widget) / kWindowsBaseUnitX;
}

void CColumnWidths::Apply(QHeaderView* header, std::initializer_list<int> windowsPixels) {
    int c = 0;
    for (int px : windowsPixels) {
        if (c >= header->count()) break;
        header->resizeSection(c, std::max(Scaled(header, px), header->sectionSizeHint(c)));
        ++c;
    }
}
