/*
 * Fills a table widget with rows of text and keeps one of the rows current. Setup comes first,
 * because it creates the columns that Show writes into; Show can then be called again whenever the
 * records change.
 */
#include "ui/RecordGrid.h"

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

#include "ui/Twips.h"

namespace sorbel {

RecordGrid::RecordGrid(QTableWidget* grid, QList<Column> columns)
    : grid_(grid), columns_(std::move(columns))
{
}

void RecordGrid::Setup(int shownColumns)
{
    // This drops cells and headers but not the table's dimensions, so the column count is set
    // next, before the widths that need existing columns.
    grid_->clear();
    grid_->setColumnCount(int(columns_.size()));
    QStringList headers;
    int width = 0;
    for (int c = 0; c < columns_.size(); ++c) {
        headers << columns_[c].header;
        grid_->setColumnWidth(c, Px(columns_[c].widthTwips));
        if (c < shownColumns) width += columns_[c].widthTwips;
    }
    grid_->setHorizontalHeaderLabels(headers);
    grid_->resize(Px(width), grid_->height());
    Show({});
    SelectRow(0);
}

void RecordGrid::Show(const QList<QStringList>& rows, const QList<QStringList>& tips)
{
    // Read before the row count changes, since removing rows can move the current cell. If row 4
    // was current and three rows remain, row 2 is selected at the end.
    const int current = SelectedRow();
    const int count = std::max<int>(1, int(rows.size()));
    grid_->setRowCount(count);
    const QBrush fixed = grid_->palette().button();
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns_.size(); ++c) {
            const QString text = r < rows.size() && c < rows[r].size() ? rows[r][c] : QString();
            QTableWidgetItem* item = grid_->item(r, c);
            // Existing items are reused; a new one belongs to the table once it is set.
            if (!item) {
                item = new QTableWidgetItem;
                grid_->setItem(r, c, item);
            }
            item->setText(text);
            // A long text does not fit its column; pointing at the cell
            // shows it whole (or what the cell's short mark stands for).
            const QString tip = r < tips.size() && c < tips[r].size() ? tips[r][c] : QString();
            item->setToolTip(tip.isEmpty() ? text : tip);
            item->setTextAlignment(columns_[c].alignment);
            // The number column is fixed: it looks like the header.
            if (c == 0) item->setBackground(fixed);
        }
    }
    SelectRow(std::clamp(current, 0, count - 1));
}

int RecordGrid::SelectedRow() const
{
    const int row = grid_->currentRow();
    // Qt reports -1 when no cell is current; callers get the first row instead.
    return row < 0 ? 0 : row;
}

void RecordGrid::SelectRow(int row)
{
    // Column 0 holds the fixed row numbers, so the current cell goes into column 1.
    grid_->setCurrentCell(row, 1);
}

}  // namespace sorbel
