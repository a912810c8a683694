#include "PDFView.h"

#include "points/DataPoint.h"

PDFView::PDFView(const Rect &frame) : View(frame) {}

PDFView::~PDFView()
{
    for (DataPoint *symbol : m_legendSubviewArray)
        delete symbol;
}

void PDFView::awakeFromNib()
{
    m_legendSubviewArray.clear();
    m_drawGrid = false;
    m_drawLegend = true;
    m_gridColor = Color::darkGrayColor();
    setNeedsDisplay(true);
}
