// Writes PNG pictures of the widgets in a few states so that a person can look at them:
//   widgets_demo <output folder>
// Runs headless (QT_QPA_PLATFORM=offscreen).

#include "widgets/CHistogramCtrl.h"
#include "widgets/CMeterBarCtrl.h"
#include "widgets/ChartControl.h"
#include "widgets/ChartPanel.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace ombrix;

namespace {

// Builds three demo pages of widgets (meter bars, a chart panel, and two histograms), drives them
// into chosen states, renders each offscreen and writes it as a PNG into the output folder. Each
// written path is printed to stdout and failures go to stderr. Every page function combines its
// save results with `&=`, so a failed save does not stop later saves. `main` exits 0 only when
// every save succeeded.
bool SaveImage(const QImage& img, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (!img.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// `zoom` > 1 also writes a copy enlarged pixel for pixel, to look at the shades.
bool Save(QWidget& w, const QDir& dir, const QString& name, int zoom = 1) {
    // `grab()` renders the widget and its children into a pixmap, which works without the widget
    // ever being shown.
    const QImage img = w.grab().toImage();
    bool ok = SaveImage(img, dir, name + QStringLiteral(".png"));
    // FastTransformation enlarges by pixel repetition, so each pixel becomes a zoom × zoom block.
    // For example, the 540×190 page at zoom 3 is also written as a 1620×570
    // `meter_horizontal_x3.png`.
    if (zoom > 1)
        ok &= SaveImage(img.scaled(img.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                        dir, name + QStringLiteral("_x%1.png").arg(zoom));
    return ok;
}

// Rises to `peak`, then falls back to `now` for `fallTicks` ticks: a bar with a held peak.
void Burst(CMeterBarCtrl& bar, int peak, int now, int fallTicks) {
    bar.SetPos(peak);
    // The bar stays at `peak` for 40 ticks before dropping to `now`. With the peak hold of 50 set
    // in `Bar`, the usage bar gets 40 + 10 = 50 ticks in total and the download bar gets 52.
    for (int i = 0; i < 40; ++i) bar.Tick();
    bar.SetPos(now);
    for (int i = 0; i < fallTicks; ++i) bar.Tick();
}

CMeterBarCtrl* Bar(QWidget* parent, const QRect& r, Qt::Orientation o, int maximum) {
    // The bar is parented to `parent`, so it is deleted together with the stack-allocated page.
    auto* bar = new CMeterBarCtrl(parent);
    bar->setOrientation(o);
    bar->setGeometry(r);
    bar->SetRange(0, maximum);
    bar->SetPeakMarker(true);
    bar->SetPeakHold(50);
    return bar;
}

bool Meters(const QDir& dir) {
    QWidget page;
    page.resize(540, 190);
    page.setAutoFillBackground(true);
    const char* captions[] = {"usage 42 % (peak 77)", "download navy, peak", "upload (0,25,30)",
                              "above the maximum", "empty, no text"};
    // Captions sit at y = 10 + i·36 (10, 46, 82, 118, 154), matching the tops of the five bars
    // below.
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(QString::fromLatin1(captions[i]), &page);
        label->setGeometry(10, 10 + i * 36, 170, 20);
    }
    CMeterBarCtrl* usage = Bar(&page, QRect(180, 10, 344, 16), Qt::Horizontal, 100);
    usage->SetTextColor(Qt::white);
    usage->SetText(QStringLiteral("42 %"));
    Burst(*usage, 77, 42, 10);
    CMeterBarCtrl* down = Bar(&page, QRect(180, 46, 344, 20), Qt::Horizontal, 128);
    down->SetBarColor(QColor(0, 0, 128));
    Burst(*down, 100, 30, 12);
    CMeterBarCtrl* up = Bar(&page, QRect(180, 82, 344, 20), Qt::Horizontal, 128);
    up->SetBarColor(QColor(0, 25, 30));
    Burst(*up, 64, 50, 12);
    CMeterBarCtrl* full = Bar(&page, QRect(180, 118, 344, 20), Qt::Horizontal, 100);
    full->SetBarColor(QColor(0, 0, 128));
    full->SetSmooth(false);
    // 250 lies outside the 0–100 range, which is the case the "above the maximum" caption names.
    full->SetPos(250);
    // The fifth bar is never given a position or text; the page owns it.
    Bar(&page, QRect(180, 154, 344, 20), Qt::Horizontal, 100);
    bool ok = Save(page, dir, QStringLiteral("meter_horizontal"), 3);

    QWidget status;
    status.resize(40, 260);
    status.setAutoFillBackground(true);
    // The black window colour gives the vertical strip a dark background behind the white bar
    // text.
    QPalette pal = status.palette();
    pal.setColor(QPalette::Window, Qt::black);
    status.setPalette(pal);
    // The two 15-pixel-wide bars sit at x = 2 and x = 22 inside the 40-pixel-wide strip.
    CMeterBarCtrl* dl = Bar(&status, QRect(2, 20, 15, 237), Qt::Vertical, 128);
    dl->SetSmooth(true);
    dl->SetTextColor(Qt::white);
    dl->SetText(QStringLiteral("92.4 kB/s"));
    Burst(*dl, 110, 92, 8);
    CMeterBarCtrl* ul = Bar(&status, QRect(22, 20, 15, 237), Qt::Vertical, 128);
    ul->SetBarColor(QColor(160, 0, 160));
    ul->SetTextColor(Qt::white);
    ul->SetText(QStringLiteral("업로드 12 kB/s"));
    Burst(*ul, 40, 12, 10);
    ok &= Save(status, dir, QStringLiteral("meter_vertical"), 3);
    return ok;
}

bool Chart(const QDir& dir) {
    ChartPanel panel;
    panel.resize(640, 420);
    ChartControl& c = panel.Chart();
    c.SetTitle(QStringLiteral("시간별 인터넷 트래픽 (Traffic)"));
    c.SetYTitle(QStringLiteral("KByte/s"));
    c.SetXTitle(QStringLiteral("Hour"));
    c.SetScale(0, 100, 20);
    c.AddColour(0, QColor(200, 0, 0));
    c.AddColour(1, QColor(0, 0, 200));
    c.SetLegend(0, QStringLiteral("Download"));
    c.SetLegend(1, QStringLiteral("Upload"));
    for (int hour = 0; hour < 24; ++hour) {
        auto g = std::make_unique<ChartGroup>();
        g->SetLabel(QString::number(hour));
        const double t = hour / 23.0 * 6.28;
        // sin ranges over about one cycle for hours 0–23, so download stays within roughly 15–95,
        // inside the 0–100 scale.
        g->SetValue(0, static_cast<int>(55 + 40 * std::sin(t)));
        // Hour 7 gives the upload series a value of -1 instead of the cosine value.
        g->SetValue(1, hour == 7 ? -1 : static_cast<int>(20 + 15 * std::cos(t * 1.5)));
        c.AddGroup(std::move(g));
    }
    panel.SetHasData(true);
    bool ok = Save(panel, dir, QStringLiteral("chart_two_series"));
    // After `Clear`, the same panel is saved again as the no-data picture.
    panel.Clear();
    ok &= Save(panel, dir, QStringLiteral("chart_no_data"));
    return ok;
}

bool Histograms(const QDir& dir) {
    QWidget page;
    page.resize(420, 130);
    page.setAutoFillBackground(true);
    // 267 x 33 dialog units at about 1.5 x 2 pixels a unit.
    CHistogramCtrl down(QRect(10, 10, 400, 54), &page);
    CHistogramCtrl up(QRect(10, 70, 400, 54), &page);
    down.SetRange(0, 100);
    up.SetRange(0, 100);
    for (int i = 0; i < 100; ++i) {
        // `burst` is 1 for i = 60..74 and 0 otherwise. The download value is 40 + (i−60)·9, which
        // first exceeds 100 at i = 67 (103) and reaches 166 at i = 74.
        const int burst = i >= 60 && i < 75;
        down.AddValue(burst ? 40 + (i - 60) * 9 : (i % 7 == 0 ? 8 : 0));  // the burst passes 100
        up.AddValue(burst ? 25 : (i % 11 == 0 ? 4 : 0));
    }
    return Save(page, dir, QStringLiteral("histogram_burst"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // `QApplication` strips the Qt options it recognises from argc/argv, so this count sees only
    // the remaining arguments.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // `mkpath(".")` creates the folder and any missing parents, and also succeeds when the folder
    // already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // The non-short-circuit `&` makes all three page functions run even if an earlier one fails.
    const bool ok = Meters(dir) & Chart(dir) & Histograms(dir);
    return ok ? 0 : 1;
}
