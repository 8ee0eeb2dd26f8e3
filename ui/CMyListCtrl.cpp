/*
 * Configures a tree widget as a flat table in which one whole row is selected at a time.
 */
#include "CMyListCtrl.h"

#include <QHeaderView>

namespace quillmar::ui {

CMyListCtrl::CMyListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setFrameShape(QFrame::StyledPanel);
    header()->setStretchLastSection(true);
    // With a fixed column order, the stretched last column stays the same one.
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace quillmar::ui
