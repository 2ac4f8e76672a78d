/*
 * Builds the fixed-size modal network information dialog from dialog units. The adapter texts are
 * written once at construction. A single-shot timer, started in the constructor, drives OnTimer,
 * which reads the established-connection count from snmpPath_ into established_, shows it and
 * re-arms itself.
 */
#include "ui/live/CNetworkInfoDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "widgets/CFlatButton.h"
#include "widgets/DialogUnits.h"

namespace ombrix {

CNetworkInfoDlg::CNetworkInfoDlg(const AdapterTexts& adapter, std::string snmpPath,
                                 QWidget* parent)
    : QDialog(parent), snmpPath_(std::move(snmpPath)) {
    setObjectName(QStringLiteral("CNetworkInfoDlg"));
    setWindowTitle(tr("네트워크 정보"));
    setModal(true);
    BuildControls();

    // These four texts are set once and never refreshed while the dialog is open.
    description_->setText(QString::fromStdString(adapter.description));
    address_->setText(QString::fromStdString(adapter.address));
    mask_->setText(QString::fromStdString(adapter.netmask));
    gateway_->setText(QString::fromStdString(adapter.gateway));

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CNetworkInfoDlg::OnTimer);
    // The timer starts at construction, so the first read comes kFirstTickMs after the event loop
    // runs.
    timer_->start(kFirstTickMs);
}

void CNetworkInfoDlg::BuildControls() {
    const DialogUnits du(font());
    setFixedSize(du.Size(196, 104));

    auto* group = new QGroupBox(tr("Info"), this);
    group->setGeometry(du.Rect(7, 4, 182, 76));

    const auto value = [&](const QString& text, int y, const char* name, int id) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setProperty("controlId", id);
        l->setGeometry(du.Rect(92, y, 92, 10));
        return l;
    };
    const auto caption = [&](const QString& text, int y) {
        auto* l = new QLabel(text, this);
        l->setGeometry(du.Rect(14, y, 76, 10));
    };
    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("description"));
    description_->setProperty("controlId", 1021);
    description_->setGeometry(du.Rect(14, 15, 170, 10));
    caption(tr("IP:"), 27);
    // The placeholder text is overwritten by the constructor with the adapter's address.
    address_ = value(tr("888.888.888.888"), 27, "address", 1017);
    caption(tr("Mask:"), 38);
    mask_ = value(tr("888.888.888.888"), 38, "mask", 1018);
    caption(tr("Gateway:"), 49);
    gateway_ = value(tr("888.888.888.888"), 49, "gateway", 1019);
    caption(tr("Open Connections:"), 63);
    // This stays "0" until the first tick.
    connections_ = value(tr("0"), 63, "connections", 1020);

    auto* close = new CFlatButton(tr("닫기(&C)"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setGeometry(du.Rect(139, 85, 50, 15));
    connect(close, &QPushButton::clicked, this, &CNetworkInfoDlg::accept);
}

void CNetworkInfoDlg::OnTimer() {
    // The read runs between stop and start, so a slow read pushes the next tick back instead of
    // overlapping it.
    timer_->stop();
    ReadTcpCurrEstab(established_, snmpPath_);  // a failed read keeps the last count
    connections_->setText(QString::asprintf("%d", static_cast<int>(established_)));
    timer_->start(kTimerMs);
}

}  // namespace ombrix
