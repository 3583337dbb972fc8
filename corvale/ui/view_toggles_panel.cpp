/*
 * Builds a row of check boxes from a fixed table, one per view toggle, and reports a click on a
 * box as toggleClicked with that row's toggle. Box i always belongs to kRows[i], so the table
 * order sets the order on screen and the meaning of each slot of boxes_. ShowState ticks or
 * unticks a box without emitting anything. kLPDiff and kDrizzle have no row, so ShowState leaves
 * every box as it is for them.
 */
#include "corvale/ui/view_toggles_panel.h"

#include <QHBoxLayout>

#include "corvale/ui/widget_helpers.h"

namespace corvale {

namespace {

struct ToggleRow {
    ViewToggle toggle;
    const char* caption;
    const char* name;
    const char* tip;
};

// The row order is the box order; the constructor and ShowState both pair boxes_[i] with kRows[i],
// so the table needs at least as many rows as boxes_ has slots.
constexpr ToggleRow kRows[] = {
    {ViewToggle::kEnhance, "Enhance", "enhanceCheck",
     "Enhance the view to make it easier to see faint stars (no effect on guiding)"},
    {ViewToggle::kCrosshair, "Crosshair", "crosshairCheck", "Show crosshair in main view"},
    {ViewToggle::kCleanView, "CleanView", "cleanViewCheck",
     "Turn off the display of the plot and zoom box for clean camera view"},
    {ViewToggle::kBigView, "BigView", "bigViewCheck",
     "Show a large view of the star so it's easier to see from a distance"},
    {ViewToggle::kGuideView, "GuideView", "guideViewCheck",
     "Show a live video view of the guidestar to see realtime motion and error (no effect on "
     "guiding)"},
    {ViewToggle::kSeeingView, "SeeingView", "seeingViewCheck",
     "Show a raw stack of star images over 2 sec without alignment to gauge seeing conditions"},
};

}  // namespace

ViewTogglesPanel::ViewTogglesPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const ToggleRow& row = kRows[i];
        boxes_[i] = MakeCheck(QString::fromUtf8(row.caption), QString::fromUtf8(row.name), this,
                              QString::fromUtf8(row.tip));
        layout->addWidget(boxes_[i]);
        // The toggle is copied out of the row so the lambda holds a plain value.
        const ViewToggle toggle = row.toggle;
        // clicked comes only from the user, and ShowState's changes are made with signals blocked,
        // so showing a state never sends it back as a command.
        connect(boxes_[i], &QCheckBox::clicked, this,
                [this, toggle] { emit toggleClicked(toggle); });
    }
    // The stretch keeps the boxes packed at the left when the panel is wider than they are.
    layout->addStretch(1);
}

void ViewTogglesPanel::ShowState(ViewToggle toggle, bool on) {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        // Every row is checked, and a toggle with no row matches none.
        if (kRows[i].toggle == toggle) {
            ShowChecked(boxes_[i], on);
        }
    }
}

}  // namespace corvale
