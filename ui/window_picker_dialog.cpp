// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_picker_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/ids.h"
#include "ui/status_texts.h"

namespace kelvaro::ui {

namespace {

// Lets the user pick one window from a list and turns the choice into title and class fields. The
// constructor filters the given windows into shown_ and adds one list row for each in the same
// order, so a row number is also an index into shown_. Moving through the list runs
// OnCurrentChanged, which adjusts the check box and the note. Accepting copies the current window
// and the box's state, and target() later builds the fields from those copies through TargetFor.
QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

PickedTarget TargetFor(const desktop::WindowInfo& window, bool alsoTitle) {
  // With title "Notes" and class "Editor", the result is an empty title and "Editor", or both when
  // alsoTitle is set. With no class it is "Notes" and an empty class in either case.
  if (window.className.empty()) return {window.title, {}};
  return {alsoTitle ? window.title : std::u16string(), window.className};
}

WindowPickerDialog::WindowPickerDialog(std::vector<desktop::WindowInfo> windows, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QString::number(ids::WindowPickerDialog));
  setWindowTitle(QStringLiteral("Pick Window"));
  for (auto& window : windows) {
    // A window with neither name is dropped because TargetFor could only return two empty fields
    // for it.
    if (window.own || (window.title.empty() && window.className.empty())) continue;
    shown_.push_back(std::move(window));
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose the window the keys go to:"), this));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(ids::WindowPickerList));
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Application name"), QStringLiteral("Application class")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const desktop::WindowInfo& window : shown_) {
    list_->addTopLevelItem(new QTreeWidgetItem({Text(window.title), Text(window.className)}));
  }
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  layout->addWidget(list_);

  alsoTitle_ = new QCheckBox(status::Words(status::PickAlsoTitle), this);
  alsoTitle_->setObjectName(QString::number(ids::WindowPickerAlsoTitle));
  alsoTitle_->setToolTip(status::Words(status::PickAlsoTitleTip));
  layout->addWidget(alsoTitle_);
  note_ = new QLabel(this);
  note_->setObjectName(QString::number(ids::WindowPickerNote));
  note_->setWordWrap(true);
  layout->addWidget(note_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // With an empty list there is nothing to accept, so only Cancel is left usable.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!shown_.empty());
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &WindowPickerDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &WindowPickerDialog::reject);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, &WindowPickerDialog::accept);
  connect(list_, &QTreeWidget::currentItemChanged, this, &WindowPickerDialog::OnCurrentChanged);
  connect(alsoTitle_, &QCheckBox::toggled, this, [this](bool on) {
    // The signal also fires when OnCurrentChanged sets the box from code. The box is disabled
    // while a classless window forces the tick, so that tick isn't recorded as the user's choice.
    if (alsoTitle_->isEnabled()) userAlsoTitle_ = on;
  });
  if (!shown_.empty()) list_->setCurrentItem(list_->topLevelItem(0));
  // Selecting a first row already triggers this through the signal, but an empty list sends none.
  // Running it twice gives the same result.
  OnCurrentChanged();
  resize(520, 320);
}

void WindowPickerDialog::OnCurrentChanged() {
  // With no current item the index is -1, which the range check below catches.
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  if (row < 0 || row >= static_cast<int>(shown_.size())) {
    note_->clear();
    return;
  }
  const desktop::WindowInfo& window = shown_[static_cast<std::size_t>(row)];
  const bool classless = window.className.empty();
  // Ticked and fixed for a window without a class; the user's choice otherwise.
  alsoTitle_->setEnabled(!classless);
  // The enabled state must be set before this line, since the toggled handler reads it. Say the
  // user left the box clear: a classless window disables and ticks it, userAlsoTitle_ stays false,
  // and the next window with a class shows it clear again. In the reverse order the forced tick
  // would be stored as the user's.
  alsoTitle_->setChecked(classless || userAlsoTitle_);
  if (classless) {
    note_->setText(status::Words(status::PickNoClass));
    return;
  }
  // Other windows of the same class would take the keys as well, the top-most first.
  const auto others = std::count_if(shown_.begin(), shown_.end(), [&](const desktop::WindowInfo& other) {
    // Comparing addresses leaves out just the selected entry, so a second window with an identical
    // title and class still counts.
    return &other != &window && desktop::Matches(other, window.className, {});
  });
  note_->setText(others > 0 ? status::PickSharedClass(static_cast<int>(others), Text(window.className)) : QString());
}

std::optional<PickedTarget> WindowPickerDialog::target() const {
  // Only accept() fills chosen_, so a cancelled dialog gives no target.
  if (!chosen_) return std::nullopt;
  return TargetFor(*chosen_, chosenAlsoTitle_);
}

void WindowPickerDialog::accept() {
  const int row = list_->indexOfTopLevelItem(list_->currentItem());
  // Without a valid row the dialog stays open and nothing is stored.
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  // The choice and the box are stored before the base call, which closes the dialog and emits
  // accepted, so a handler of that signal can already read target().
  chosen_ = shown_[static_cast<std::size_t>(row)];
  chosenAlsoTitle_ = alsoTitle_->isChecked();
  QDialog::accept();
}

}  // namespace kelvaro::ui
