#include "ui/settings/CIpInfoDlg.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

#include "common/Ipv4.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/core/UiText.h"
#include "ui/settings/IpAliasModel.h"
#include "widgets/DialogUnits.h"

namespace ombrix {

// The cell being edited, with a rectangle drawn around it.
class CIpInfoDlg::EditedCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int row = -1;  // -1: no cell is being edited
    int column = -1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.row() == row && index.column() == column) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }
};

CIpInfoDlg::CIpInfoDlg(QWidget* parent, MessageBoxAsker& messages)
    : CSettingsDialog(parent, messages, tr("각 IP별 추가 정보 설정"), tr("적용"), tr("닫기")),
      table_(std::make_unique<CRecordset_OptionIPAlias>()) {
    setObjectName(QStringLiteral("CIpInfoDlg"));
    const DialogUnits du(font());
    resize(du.Size(323, 205));

    model_ = new IpAliasModel(this);
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("aliasList"));
    list_->setModel(model_);
    list_->setShowGrid(true);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    // One row height for all rows, so a range of 65,536 rows lays out at once.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->setColumnWidth(IpAliasModel::kIp, 130);
    list_->setColumnWidth(IpAliasModel::kAlias, 160);
    list_->setColumnWidth(IpAliasModel::kComment, 260);
    delegate_ = new EditedCellDelegate(list_);
    list_->setItemDelegate(delegate_);
    Body()->addWidget(list_);
    // Wide enough for the three columns and the vertical scroll bar side by side.
    const int columns = 130 + 160 + 260 + 2 * list_->frameWidth() +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24;
    resize(std::max(width(), columns), height());

    editor_ = new QLineEdit(list_->viewport());
    editor_->setObjectName(QStringLiteral("cellEditor"));
    editor_->setMaxLength(static_cast<int>(CRecordset::kMaxTextChars));
    editor_->hide();
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::textChanged, this, [this] { MarkChanged(); });
    connect(list_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { EditCell(index.row(), index.column()); });
    for (QScrollBar* bar : {list_->verticalScrollBar(), list_->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] { CommitEditor(); });
    }

    LoadRange();
    ClearChanged();
}

CIpInfoDlg::~CIpInfoDlg() = default;

void CIpInfoDlg::LoadRange() {
    const auto begin = ipv4::ParseDotted(OperationOptions.IpRange_begin);
    const auto end = ipv4::ParseDotted(OperationOptions.IpRange_end);
    if (!begin || !end || *begin > *end) return;  // no range configured: an empty list
    if (*end - *begin >= kMaxAddresses) {
        Notify(tr("유효한 값이 아닙니다."), 28);
        return;
    }
    begin_ = *begin;
    end_ = *end;

    table_->Open();
    table_->m_strFilter = AliasFilterRange(begin_, end_);
    table_->Requery();

    std::vector<IpAliasModel::Entry> entries;
    if (table_->GetRecordCount() == 0) {
        // The first opening on this range: one row per address, written in one
        // transaction, from the end of the range down to its begin.
        CRecordset::WriteBatch batch(*table_);
        for (uint32_t address = end_;; --address) {
            table_->AddNew();
            table_->m_IP = static_cast<int32_t>(address);
            table_->m_Alias.clear();
            table_->m_Comment.clear();
            table_->m_bUsing = 0;
            table_->Update();
            if (address == begin_) break;
        }
        batch.CommitNow();
        entries.reserve(end_ - begin_ + 1);
        for (uint32_t address = begin_;; ++address) {
            entries.push_back({address, {}, {}});
            if (address == end_) break;
        }
    } else {
        // Each row goes to the top of the list: the list shows the table's order reversed.
        for (table_->MoveFirst(); !table_->IsEOF(); table_->MoveNext()) {
            entries.push_back({static_cast<uint32_t>(table_->m_IP),
                               FromUtf8(table_->m_Alias), FromUtf8(table_->m_Comment)});
        }
        std::reverse(entries.begin(), entries.end());
    }
    model_->SetEntries(std::move(entries));
}

void CIpInfoDlg::EditCell(int row, int column) {
    if (row < 0 || row >= model_->rowCount() ||
        (column != IpAliasModel::kAlias && column != IpAliasModel::kComment)) {
        return;
    }
    CommitEditor();
    const QModelIndex index = model_->index(row, column);
    list_->scrollTo(index);
    const QRect cell = list_->visualRect(index);
    delegate_->row = row;
    delegate_->column = column;
    // Over the cell, 3 pixels narrower and 2 pixels taller, as the cell editor has always
    // been placed (positions are the viewport's, where the cell is drawn).
    editor_->setGeometry(cell.left(), cell.top(), cell.width() - 3, cell.height() + 2);
    editor_->setText(model_->data(index, Qt::EditRole).toString());
    editor_->show();
    editor_->setFocus(Qt::MouseFocusReason);
    // Filling the editor counts as a change, even when the text is the same.
    MarkChanged();
    list_->viewport()->update();
}

void CIpInfoDlg::CommitEditor() {
    if (delegate_->row < 0) return;
    const QModelIndex index = model_->index(delegate_->row, delegate_->column);
    delegate_->row = delegate_->column = -1;
    model_->setData(index, editor_->text(), Qt::EditRole);
    HideEditor();
}

void CIpInfoDlg::HideEditor() {
    editor_->hide();
    list_->viewport()->update();
}

bool CIpInfoDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::FocusOut) CommitEditor();
    return CSettingsDialog::eventFilter(watched, event);
}

void CIpInfoDlg::RunStore() {
    CommitEditor();
    if (table_->IsOpen() && model_->rowCount() > 0) {
        std::unordered_map<int32_t, const IpAliasModel::Entry*> byAddress;
        for (const IpAliasModel::Entry& entry : model_->Entries()) {
            byAddress.emplace(static_cast<int32_t>(entry.address), &entry);
        }
        // One walk over the range's rows in one transaction, instead of a query per row.
        table_->m_strFilter = AliasFilterRange(begin_, end_);
        table_->Requery();
        CRecordset::WriteBatch batch(*table_);
        for (; !table_->IsEOF(); table_->MoveNext()) {
            const auto found = byAddress.find(table_->m_IP);
            if (found == byAddress.end()) continue;
            table_->Edit();
            table_->m_Alias = AliasStoredText(found->second->alias.toStdString());
            table_->m_Comment = AliasStoredText(found->second->comment.toStdString());
            table_->Update();
        }
        batch.CommitNow();
    }
    ClearChanged();
    NotifyNextRun(31);
}

void CIpInfoDlg::RunClose() {
    CommitEditor();
    if (Changed() && Ask(Str(84), 32)) RunStore();
    table_->Close();
    done(QDialog::Accepted);
}

}  // namespace ombrix
