#pragma once
// CAboutDlg: the about box ("Ombrix Viewer 정보..."): the program icon, the product line
// and "확인" in a frame at the right. Run modally; "확인" or Esc closes it.
//
// Thread: UI thread only.

#include <QDialog>

namespace ombrix {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace ombrix
