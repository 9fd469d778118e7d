#pragma once

#include <QHeaderView>

/// Column widths given in pixels of the Windows dialog font (MS Sans Serif
/// 8 point, whose dialog base unit across is 6 pixels), turned into pixels of
/// the font a view really uses: scaled by the average character width, as
/// dialog units are, and never narrower than the column's title needs.
class CColumnWidths {
public:
    /// The average width of a character of the widget's font, in pixels.
    static int BaseUnitX(const QWidget* widget);
    /// windowsPixels in the widget's font.
    static int Scaled(const QWidget* widget, int windowsPixels);
    /// Sets column c of header to Scaled(windowsPixels[c]), or to what its
    /// title needs when that is more.
    static void Apply(QHeaderView* header, std::initializer_list<int> windowsPixels);

    static constexpr int kWindowsBaseUnitX = 6;
};
