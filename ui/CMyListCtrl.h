#pragma once

#include <QTreeWidget>

namespace quillmar::ui {

// A report-style list whose last column always fills the width the other columns leave,
// also after the list is resized or a column divider is dragged.
class CMyListCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CMyListCtrl(QWidget* parent);
};

}  // namespace quillmar::ui
